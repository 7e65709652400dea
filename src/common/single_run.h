// One run at a time of an operation whose waits pump events (SET of the log and receiver
// settings, the AGPS update): a second start while it runs, such as a second click on its
// button during one of its waits, is ignored instead of running the operation inside itself.
#pragma once

namespace quarnel {

class SingleRun {
 public:
  // Marks the run as going for the life of the scope, unless one already was.
  class Scope {
   public:
    explicit Scope(SingleRun& run) : run_(run), entered_(!run.running_) {
      if (entered_) run_.running_ = true;
    }
    ~Scope() {
      if (entered_) run_.running_ = false;
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    // False when another run was already going: the caller returns at once.
    bool Entered() const { return entered_; }

   private:
    SingleRun& run_;
    bool entered_;
  };

  bool Running() const { return running_; }

 private:
  bool running_ = false;
};

}  // namespace quarnel
