// kelvo-run's save states and input recordings around the run loop.
#pragma once

#include <memory>
#include <string>

#include "machine/machine.h"
#include "options.h"

namespace kelvo_run {

class StateRun {
public:
    explicit StateRun(const state_options& options) : options_(options) {}
    ~StateRun();
    // After the machine is booted and its cartridge and disk are in: loads the state, starts the
    // replay or the recording. `frames` becomes the recording's length when a replay is given
    // and the command line named no frame count. False with `error` set.
    bool start(int& frames, bool frames_given, std::string& error);
    // Before frame `frame` runs (and once more after the last): the states due then.
    bool before_frame(int frame, std::string& error);
    // After the run: writes the recording. False with `error` set when it cannot be written;
    // `warning` tells when the recording ended before the run did.
    bool finish(std::string& error, std::string& warning);
    // Set by `start` when a replay without a frame count runs for more than an hour of machine
    // time.
    const std::string& start_warning() const { return start_warning_; }

private:
    const state_options& options_;
    std::string start_warning_;
    std::unique_ptr<kelvo::InputRecorder> recorder_;
    std::unique_ptr<kelvo::InputPlayer> player_;
    // Replaying while recording: the player first, so the recorder notes what the machine gets.
    struct Chain : kelvo::FrameInputTap {
        kelvo::FrameInputTap* first = nullptr;
        kelvo::FrameInputTap* second = nullptr;
        void frame_inputs() override {
            first->frame_inputs();
            second->frame_inputs();
        }
        void machine_edited(const kelvo::machine_edit& edit) override {
            first->machine_edited(edit);
            second->machine_edited(edit);
        }
        void left_frame_rhythm(const char* what, bool within_frame) override {
            first->left_frame_rhythm(what, within_frame);
            second->left_frame_rhythm(what, within_frame);
        }
    } both_;
};

}  // namespace kelvo_run
