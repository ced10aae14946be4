/*
 * Carries out --load-state, --save-state, --record and --replay around a run, through the global
 * kelvo::frame_input_tap. start runs once before the frames: it loads a state, sets up a player
 * and/or recorder and points the tap at the one in use, or at both_ when a replay feeds a
 * recording. before_frame takes each frame number, stops on a replay problem and writes the saves
 * due then. finish clears the tap and writes the recording, and the destructor clears the tap too,
 * so the global does not go on pointing at player_ or recorder_ after this object is gone.
 */
#include "state_run.h"

#include "files/files.h"
#include "machine/machine.h"

namespace kelvo_run {

StateRun::~StateRun() { kelvo::frame_input_tap = nullptr; }

bool StateRun::start(int& frames, bool frames_given, std::string& error) {
    // Only the two path strings are compared, so different spellings of one file are not caught.
    if (!options_.replay.empty() && !options_.record.empty() &&
        options_.replay == options_.record) {
        error = "--record and --replay name the same file";
        return false;
    }
    if (!options_.load.empty()) {
        const kelvo::state_result loaded = kelvo::load_state_file(options_.load);
        if (!loaded.ok) {
            error = loaded.message;
            return false;
        }
    }
    if (!options_.replay.empty()) {
        const kelvo::file_read_result file =
            kelvo::read_host_file(options_.replay, kelvo::largest_recording_file, "recording");
        if (!file.ok) {
            error = file.message;
            return false;
        }
        player_ = std::make_unique<kelvo::InputPlayer>();
        const kelvo::state_result started = player_->start(file.bytes, options_.replay);
        if (!started.ok) {
            error = started.message;
            return false;
        }
        // The recording's length becomes the run's length only when --frames was not given.
        if (!frames_given) {
            frames = player_->length();
            // One frame is 16 ms of machine time.
            constexpr int frames_per_hour = 3600 * 1000 / 16;
            // frames_per_hour is 3600000 / 16 = 225000, so a longer recording only sets a warning
            // and still runs.
            if (frames > frames_per_hour)
                start_warning_ = "the recording \"" + options_.replay + "\" runs " +
                                 std::to_string(frames) +
                                 " frames, more than an hour of machine time; --frames N ends "
                                 "the replay earlier";
        }
        kelvo::frame_input_tap = player_.get();
    }
    for (const state_save& save : options_.saves) {
        // The check is >, so with 300 frames a save at frame 300 passes, unlike the input options
        // in options.cpp.
        if (save.frame > frames) {
            error = "--save-state " + std::to_string(save.frame) + ":" + save.file +
                    " is past the run's " + std::to_string(frames) + " frames";
            return false;
        }
    }
    // A recording made during a replay records what the replay gives the machine.
    if (!options_.record.empty()) {
        // The recorder takes the tap over from any player.
        recorder_ = std::make_unique<kelvo::InputRecorder>();
        kelvo::frame_input_tap = recorder_.get();
        // During a replay both_ holds the player first and the recorder second, and the tap points
        // at the pair.
        if (player_) {
            both_.first = player_.get();
            both_.second = recorder_.get();
            kelvo::frame_input_tap = &both_;
        }
    }
    return true;
}

bool StateRun::before_frame(int frame, std::string& error) {
    // The replay problem is checked before the saves, so no state is written for a frame after the
    // replay has failed.
    if (player_ && !player_->problem().empty()) {
        error = "the replay stopped at frame " + std::to_string(player_->frame()) + ": " +
                player_->problem();
        return false;
    }
    // Every save whose frame matches is written, so several files may be written for one frame.
    for (const state_save& save : options_.saves) {
        if (save.frame != frame) continue;
        const kelvo::state_result saved = kelvo::save_state_file(save.file);
        if (!saved.ok) {
            error = saved.message;
            return false;
        }
    }
    return true;
}

bool StateRun::finish(std::string& error, std::string& warning) {
    // The tap is cleared before anything else, so the recorder is no longer fed while its
    // recording is written.
    kelvo::frame_input_tap = nullptr;
    // An ended recording is only a warning; what was recorded up to that point is still written
    // below.
    if (recorder_ && recorder_->ended())
        warning = "the recording ended after " + std::to_string(recorder_->frames()) +
                  " frames: " + recorder_->end_reason();
    if (recorder_) {
        std::string why;
        if (!kelvo::write_file_atomically(options_.record, recorder_->recording(), why)) {
            error = "Cannot write the recording: " + why + ".";
            return false;
        }
    }
    return true;
}

}  // namespace kelvo_run
