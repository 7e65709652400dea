// Pseudo-terminals served from the device end: the virtual logger sits on the master side of a
// new terminal pair and a client program opens the slave device like a serial port.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quarnel {

class PtyDevice {
 public:
  PtyDevice() = default;
  ~PtyDevice();
  PtyDevice(const PtyDevice&) = delete;
  PtyDevice& operator=(const PtyDevice&) = delete;

  // Opens a new terminal pair: raw mode with no echo on the terminal, the master side
  // non-blocking. The slave is kept open here as well, so that a client closing it does not
  // leave the master in the hang-up state (reads failing with EIO) and the next client finds the
  // same settings. Returns false with a message in `error`.
  bool Open(std::string& error);
  bool IsOpen() const { return master_ >= 0; }
  // "/dev/pts/N"; empty before Open.
  const std::string& SlavePath() const { return slavePath_; }
  // The master descriptor for read watches; -1 when closed.
  int MasterFd() const { return master_; }

  // What the client has written, up to `max` bytes; empty when nothing is waiting. `error` is
  // set when the terminal is gone.
  std::string Read(bool& error, size_t max = 4096);
  // Writes as much of `bytes` as the terminal's input queue takes now; returns the count
  // written (0 when the queue is full: nobody is reading). `error` is set when the terminal is
  // gone.
  size_t Write(std::string_view bytes, bool& error);
  // The line rate the client set on the terminal (read from the master side, which shows the
  // terminal's settings), baud; 0 when closed or not a rate of the serial link's list.
  int ClientBaud() const;
  // Sets the terminal's rate, as the rate a client finds when it does not set one itself.
  void SetClientBaud(int baud);
  // Drops what the client has not read yet (the terminal's input queue).
  void DropUnread();
  // Closes both sides: a client reading the slave sees end of file or EIO.
  void Close();

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
};

// Makes `linkPath` a symbolic link to `target`. An existing symbolic link (a stale one from an
// earlier run) is replaced; any other file there is left alone and refused. Returns false with a
// message in `error`.
bool MakeSymlink(const std::string& linkPath, const std::string& target, std::string& error);
// Removes `linkPath` when it is a symbolic link to `target`; anything else is left alone.
void RemoveSymlink(const std::string& linkPath, const std::string& target);

}  // namespace quarnel
