#include "app/engine/startframe.h"

namespace kqb {

StartFrame ParseStartFrame(std::string_view received) {
  if (received.size() < 3) return StartFrame::None;
  const std::string_view head = received.substr(0, 3);
  if (head == "AON") return StartFrame::AON;
  if (head == "BON") return StartFrame::BON;
  if (head == "ASW") return StartFrame::ASW;
  if (head == "BSW") return StartFrame::BSW;
  return StartFrame::None;
}

int StartFrameStation(StartFrame f) {
  switch (f) {
    case StartFrame::AON: return 1;
    case StartFrame::BON: return 2;
    default: return 0;
  }
}

const char* StartFrameName(StartFrame f) {
  switch (f) {
    case StartFrame::AON: return "AON";
    case StartFrame::BON: return "BON";
    case StartFrame::ASW: return "ASW";
    case StartFrame::BSW: return "BSW";
    default: return "none";
  }
}

StartFrameTake TakeStartFrame(BoardLine& tester, std::atomic<int>& testBusy) {
  StartFrameTake t;
  if (testBusy.load() != 0) return t;
  t.taken = true;
  t.received = tester.ReadStr();
  testBusy.store(1);
  t.frame = ParseStartFrame(t.received);
  if (t.frame == StartFrame::None) {
    testBusy.store(0);
    tester.ClearBuffer();
  }
  return t;
}

}  // namespace kqb
