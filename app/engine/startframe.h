// Start frames of the tester/host board: the machine asks for a run with "AON" (station 1) or "BON" (station 2),
// and for a relay reset with "ASW" or "BSW". Only the first three characters of one reception count.
#pragma once
#include <atomic>
#include <string>
#include <string_view>

#include "app/engine/boards.h"

namespace kqb {

enum class StartFrame {
  None,  // fewer than three characters, or none of the four frames
  AON,   // station 1 in place: start a run
  BON,   // station 2 in place: start a run
  ASW,   // relay reset, main list
  BSW,   // relay reset, second list
};

// The frame the first three characters of a reception make; the rest is not used.
StartFrame ParseStartFrame(std::string_view received);

// Station a run frame makes current: 1 for AON, 2 for BON, 0 for the others.
int StartFrameStation(StartFrame f);

const char* StartFrameName(StartFrame f);

struct StartFrameTake {
  bool taken = false;  // false: a job or job dialog is busy, nothing was read
  StartFrame frame = StartFrame::None;
  std::string received;  // everything that was read
};

// The first steps of the start-frame handler on the shared tester port, for the user-interface thread. While
// testBusy is set nothing is read, so the measurement job's electrical reply stays in the port. Otherwise every
// waiting character is read and testBusy is set; a reception that is no start frame clears testBusy and both
// buffers again. For a start frame testBusy stays set: the handler goes on, and clears it itself when it starts
// nothing.
StartFrameTake TakeStartFrame(BoardLine& tester, std::atomic<int>& testBusy);

}  // namespace kqb
