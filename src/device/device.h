// The device layer assembled: link, receive assembler, command channel, dispatcher and main
// loop, wired into the Services they share.
#pragma once

#include "device/auto_run.h"
#include "device/command_channel.h"
#include "device/device_link.h"
#include "device/main_loop.h"
#include "device/receive_assembler.h"
#include "device/sentence_dispatcher.h"
#include "device/services.h"

namespace quarnel {

class Device {
 public:
  explicit Device(Services& svc)
      : link(svc), receiver(svc), channel(svc), dispatcher(svc), mainLoop(svc), run(svc.state) {
    svc.link = &link;
    svc.receiver = &receiver;
    svc.channel = &channel;
    svc.dispatcher = &dispatcher;
    svc.mainLoop = &mainLoop;
    svc.run = &run;
    run.announce = [&svc](const std::string& line) { svc.Monitor(line); };
    svc.port.SetReceiveHandler([&svc](int count) { svc.receiver->CommX1Receive(count); });
  }

  DeviceLink link;
  ReceiveAssembler receiver;
  CommandChannel channel;
  SentenceDispatcher dispatcher;
  MainLoop mainLoop;
  AutoRun run;
};

}  // namespace quarnel
