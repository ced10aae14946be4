// kelvo-run's command line of any words: parsed, or refused with one line naming the problem.
// Input: the words, separated by zero bytes (at most 64 of them).
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> words = {"kelvo-run"};
    std::string word;
    for (size_t i = 0; i < size && words.size() < 64; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    if (words.size() < 64) words.push_back(word);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    kelvo_run::options options;
    std::string error;
    if (kelvo_run::parse_options(static_cast<int>(words.size()), argv.data(), options, error)) {
        kelvo_fuzz::require(options.frames >= 0, "a negative frame count");
        for (const auto& press : options.presses)
            kelvo_fuzz::require(press.frame < options.frames, "keys after the last frame");
        return 0;
    }
    kelvo_fuzz::require(!error.empty(), "a refusal without a reason");
    kelvo_fuzz::require(error == "help" || error.find('\n') == std::string::npos,
                        "a refusal of more than one line");
    return 0;
}
