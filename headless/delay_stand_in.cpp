#include "delay_stand_in.h"

#include <chrono>
#include <thread>

namespace {

bool recording = false;
long made = 0;
Uint32 kept[DelayRecording::Kept] = {};

}  // namespace

DelayRecording::DelayRecording() {
    recording = true;
    made = 0;
}

DelayRecording::~DelayRecording() {
    recording = false;
}

// Members rather than static, so that only a test that holds a recording
// reads what it recorded.
// NOLINTNEXTLINE(readability-convert-member-functions-to-static)
long DelayRecording::count() const {
    return made;
}

// NOLINTNEXTLINE(readability-convert-member-functions-to-static): as count.
std::vector<Uint32> DelayRecording::requests() const {
    // After 5000 requests, made is 5000 but 4096 are copied.
    return std::vector<Uint32>(kept, kept + (made < Kept ? made : Kept));
}

void SDL_Delay(Uint32 ms) {
    if (recording) {
        if (made < DelayRecording::Kept) {
            kept[made] = ms;
        }
        ++made;
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
