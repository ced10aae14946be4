// kelvo-run --control through the real executable with C-BIOS: tables of request lines and what
// each answer must hold, good requests and bad ones (not JSON, not an object, unknown commands,
// wrong types and ranges, files that cannot be read, unknown symbols), in one session each, the
// channel staying open after every bad line.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/host.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Folder of the test cartridges and their symbol files, fixed at build time by KELVO_Z80_DIR;
// every cartridge path in the tables is built from it.
const std::string programs = KELVO_Z80_DIR;

// One line sent to the channel and a piece of text its answer line must contain; name only labels
// the failure messages.
struct exchange {
    const char* name;
    std::string request;  // one line
    std::string answer;   // must appear in the answer line
};

// Gives each test a fresh temporary folder for the request script, the captured standard error and
// any files the requests make.
class ControlChannel : public ::testing::Test {
protected:
    // mkdtemp replaces the XXXXXX in the string's own buffer, so after a successful call pattern
    // holds the created folder's name; on failure the ASSERT ends the test before dir is set.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kelvo-control-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    // The error_code overload reports a failed removal in ignored instead of throwing from
    // TearDown.
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    // Path of a file inside this test's folder, as text for command lines and JSON requests.
    std::string at(const std::string& name) const { return (dir / name).string(); }

    // Sends every request to one kelvo-run --control and checks each answer in turn; the answers.
    template <size_t N>
    std::vector<json> converse(const exchange (&exchanges)[N], const std::string& arguments = "") {
        {
            // The script is written in its own block so the stream is closed and flushed before
            // the child starts reading it.
            std::ofstream script(at("requests"));
            for (const exchange& e : exchanges) script << e.request << "\n";
        }
        // Standard input comes from the script and standard error goes to a file, so the pipe
        // carries only the answer lines on standard output.
        const std::string command = std::string(KELVO_RUN_PATH) + " --control " + arguments +
                                    " < " + at("requests") + " 2>" + at("errors");
        FILE* pipe = popen(command.c_str(), "r");
        // EXPECT rather than ASSERT because gtest's ASSERT macros cannot be used in a function
        // that returns a value; the null pipe is instead guarded in the read loop and at pclose.
        EXPECT_NE(pipe, nullptr);
        std::string output;
        char buffer[4096];
        size_t n;
        while (pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        const int status = pipe ? pclose(pipe) : -1;
        // pclose gives a wait status; the channel must end with a normal exit of 0 even after all
        // the bad lines.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;

        std::vector<std::string> lines;
        // Splits on '\n' without making an empty last line: "a\nb\n" gives "a" and "b", then start
        // reaches the size and the loop stops; a last line with no newline is taken whole, since
        // find gives npos and substr runs to the end.
        for (size_t start = 0; start < output.size();) {
            const size_t end = output.find('\n', start);
            lines.push_back(output.substr(start, end - start));
            start = end == std::string::npos ? output.size() : end + 1;
        }
        std::vector<json> answers;
        // Answers are matched by position, so the tool must give exactly one line per request, in
        // the order sent.
        for (size_t k = 0; k < N; ++k) {
            const exchange& e = exchanges[k];
            // A missing answer still adds a null entry, so the returned vector always holds N
            // items and its indices match the table's.
            if (k >= lines.size()) {
                ADD_FAILURE() << e.name << ": no answer (the channel ended)\n" << output;
                answers.emplace_back();
                continue;
            }
            // A plain text search on the raw line, so each expected piece is spelt as the tool
            // prints it, with its key order and with quotes inside messages escaped as \".
            EXPECT_NE(lines[k].find(e.answer), std::string::npos)
                << e.name << "\n  sent " << e.request << "\n  got  " << lines[k];
            // With exceptions off, a line that is not JSON parses to a discarded value, which
            // fails is_object instead of throwing out of the test.
            const json answer = json::parse(lines[k], nullptr, false);
            EXPECT_TRUE(answer.is_object() && answer.contains("ok") && answer.contains("id"))
                << e.name << ": " << lines[k];
            answers.push_back(answer);
        }
        // Also fails when the tool prints more lines than requests were sent.
        EXPECT_EQ(lines.size(), N) << "one answer per request\n" << output;
        return answers;
    }

    fs::path dir;
};

// The table is one session: later rows rely on the state earlier ones leave, such as the cartridge
// loaded at id 7, the counter stopped at 5, the HL set at ids 24-25 and the state saved at id 35.
TEST_F(ControlChannel, DebugsTheCProgramAndAnswersEveryBadLine) {
    // counter.c: bump() (line 23 counter++, 24 total += 3, 25 level--) runs forever.
    const std::string rom = programs + "/counter.rom";
    // The symbols value is a JSON array naming both the .cdb and the .noi file.
    const std::string symbols =
        "[\"" + programs + "/counter.cdb\",\"" + programs + "/counter.noi\"]";
    // A real folder, so the load at id 4 fails for a path that exists but is no file.
    fs::create_directory(at("folder"));
    const exchange exchanges[] = {
        // clang-format off
        {"not JSON", "hello", R"({"error":"the line is not JSON","id":null,"ok":false})"},
        {"not an object", "[1,2]", R"("id":null,"ok":false)"},
        {"no command", R"({"id":1})", R"(missing \"cmd\")"},
        {"a command of the wrong type", R"({"id":2,"cmd":7})", R"(\"cmd\" wants a text, got a number)"},
        {"an unknown command", R"({"id":"x","cmd":"fly"})", R"("error":"unknown command 'fly'","id":"x","ok":false)"},
        {"a missing cartridge", R"({"id":3,"cmd":"load","rom":")" + at("none.rom") + R"("})", "No such file or directory"},
        {"a folder as a cartridge", R"({"id":4,"cmd":"load","rom":")" + at("folder") + R"("})", "\"ok\":false"},
        {"a symbol file that is not there", R"({"id":5,"cmd":"load","symbols":")" + at("none.cdb") + R"("})", "none.cdb"},
        {"an unknown mapper", R"({"id":6,"cmd":"load","rom":")" + rom + R"(","mapper":"zx81"})", "unknown mapper 'zx81'"},
        {"the C program", R"({"id":7,"cmd":"load","rom":")" + rom + R"(","symbols":)" + symbols + "}", R"("cartridge":"counter.rom)"},
        {"frames of the wrong type", R"({"id":8,"cmd":"run","frames":"ten"})", R"(\"frames\" wants a whole number, got a text)"},
        {"frames out of range", R"({"id":9,"cmd":"run","frames":-1})", R"(\"frames\" wants a number from 0)"},
        {"a stop at an unknown symbol", R"({"id":10,"cmd":"run","until_break":"nowhere"})", "unknown symbol 'nowhere'"},
        {"a bad condition", R"({"id":11,"cmd":"run","until_break":"bump if counter ==="})", R"("ok":false)"},
        {"a stop on a C condition", R"({"id":12,"cmd":"run","until_break":"bump if counter == 5"})", R"("at":"bump counter.c:23")"},
        {"a C global by name", R"({"id":13,"cmd":"read","address":"counter"})", R"("data":[5])"},
        {"a linker name with bytes", R"({"id":14,"cmd":"read","address":"_total","count":2})", R"("data":[15,0])"},
        {"the registers", R"({"id":15,"cmd":"registers"})", R"("PC":16407)"},
        {"a read of an unknown symbol", R"({"id":16,"cmd":"read","address":"nosuch"})", "unknown symbol 'nosuch'"},
        {"a read past the end", R"({"id":17,"cmd":"read","address":65535,"count":2})", "the bytes pass the end of memory"},
        {"a write of the wrong type", R"({"id":18,"cmd":"write","address":"counter","data":["x"]})", R"(\"data\" wants numbers from 0 to 255)"},
        {"a write", R"({"id":19,"cmd":"write","address":"counter","data":[200]})", R"("count":1)"},
        {"the write read back", R"({"id":20,"cmd":"read","address":"counter"})", R"("data":[200])"},
        {"the program counts on", R"({"id":21,"cmd":"run","until_break":"counter.c:24 if counter == 202"})", R"("at":"bump+0x4 counter.c:24")"},
        {"a bad watch", R"({"id":60,"cmd":"run","until_watch":"X level"})", R"(\"until_watch\": )"},
        {"a stop after a watched write", R"({"id":61,"cmd":"run","until_watch":"W level if level == 0x30"})", R"("access":"write C003 (level) = 30 by )"},
        {"the watch went with its run", R"({"id":62,"cmd":"run","frames":2})", R"("stopped":"frames")"},
        {"an unknown register", R"({"id":22,"cmd":"set_register","register":"PX","value":1})", "unknown register 'PX'"},
        {"a byte register out of range", R"({"id":23,"cmd":"set_register","register":"a","value":300})", R"(\"value\" wants a number from 0 to 255)"},
        {"a register set", R"({"id":24,"cmd":"set_register","register":"HL","value":4660})", R"("HL":4660)"},
        {"a byte register set", R"({"id":25,"cmd":"set_register","register":"H","value":171})", R"("HL":43828)"},
        {"VRAM written", R"({"id":26,"cmd":"vwrite","address":16381,"data":[1,2,3]})", R"("count":3)"},
        {"VRAM read back", R"({"id":27,"cmd":"vread","address":16381,"count":3})", R"("data":[1,2,3])"},
        {"VRAM past its end", R"({"id":28,"cmd":"vwrite","address":16383,"data":[1,2]})", "the bytes pass the end of VRAM"},
        {"an untypeable character", R"({"id":29,"cmd":"type","text":"\u00e9"})", "the MSX cannot type character 195"},
        {"text typed", R"({"id":30,"cmd":"type","text":"AB\n"})", R"("frames":18)"},
        {"an unknown key", R"({"id":31,"cmd":"press","key":"NOKEY"})", "unknown key 'NOKEY'"},
        {"keys pressed", R"({"id":32,"cmd":"press","key":["LSHIFT","A"],"frames":2})", R"("ok":true)"},
        {"an unknown joystick pin", R"({"id":33,"cmd":"joystick","pins":["up","jump"]})", "unknown joystick pin 'jump'"},
        {"a joystick port out of range", R"({"id":34,"cmd":"joystick","port":3,"pins":["up"]})", R"(\"port\" wants a number from 1 to 2)"},
        {"a state saved", R"({"id":35,"cmd":"save_state","file":")" + at("one.kst") + R"("})", R"("ok":true)"},
        {"frames run", R"({"id":36,"cmd":"run","frames":3})", R"("frames":3,"id":36,"ok":true,"pc")"},
        {"a state that is not there", R"({"id":37,"cmd":"load_state","file":")" + at("none.kst") + R"("})", "No such file or directory"},
        {"a file that is no state", R"({"id":38,"cmd":"load_state","file":")" + rom + R"("})", R"("ok":false)"},
        {"the state loaded", R"({"id":39,"cmd":"load_state","file":")" + at("one.kst") + R"("})", R"("ok":true)"},
        {"the state's registers", R"({"id":40,"cmd":"registers"})", R"("HL":43828)"},
        {"a screenshot in no folder", R"({"id":41,"cmd":"screenshot","file":")" + at("no/shot.png") + R"("})", R"("ok":false)"},
        {"a raw screenshot", R"({"id":42,"cmd":"screenshot","file":")" + at("raw.png") + R"(","raw":true})", R"("ok":true)"},
        {"a screenshot", R"({"id":43,"cmd":"screenshot","file":")" + at("shot.png") + R"("})", R"("ok":true)"},
        {"raw of the wrong type", R"({"id":44,"cmd":"screenshot","file":"x.png","raw":1})", R"(\"raw\" wants true or false)"},
        {"reset", R"({"id":45,"cmd":"reset"})", R"("id":45,"ok":true)"},
        {"power", R"({"id":46,"cmd":"power"})", R"("id":46,"ok":true)"},
        {"after power the processor starts at 0", R"({"id":47,"cmd":"registers"})", R"("PC":0,)"},
        {"quit", R"({"id":48,"cmd":"quit"})", R"({"id":48,"ok":true})"},
        // clang-format on
    };
    // The answers it returns are not needed here; every row is checked inside converse.
    converse(exchanges);

    // The screenshots are read after the channel has ended: the raw one is exactly the 256 x 192
    // MSX picture, the full one is wider.
    kelvo::rgb_picture picture;
    std::string error;
    ASSERT_TRUE(kelvo::read_png_file(at("raw.png"), picture, error)) << error;
    EXPECT_EQ(picture.width, 256);
    EXPECT_EQ(picture.height, 192);
    ASSERT_TRUE(kelvo::read_png_file(at("shot.png"), picture, error)) << error;
    EXPECT_GT(picture.width, 256);
}

// The cartridge is given on the command line, so the first request can run without a load.
TEST_F(ControlChannel, StopsAtMemoryAndGivesTheDebugPortsText) {
    // debugout.rom writes 1 to 0xC000 once its registers and debug port text are set, so the stop
    // at 0xC000=1 leaves IX at 4660 and the port text ready, and a later wait for 2 runs out its 5
    // frames.
    const exchange exchanges[] = {
        // clang-format off
        {"a bad stop", R"({"id":1,"cmd":"run","until_memory":"0xC000"})", "wants ADDR=BYTE"},
        {"a stop byte too big", R"({"id":2,"cmd":"run","until_memory":"0xC000=256"})", "'256' is not a byte"},
        {"a stop when memory holds", R"({"id":3,"cmd":"run","frames":400,"until_memory":"0xC000=1"})", R"("stopped":"memory")"},
        {"what the program set", R"({"id":4,"cmd":"registers"})", R"("IX":4660)"},
        {"the ports' text", R"({"id":5,"cmd":"debug_output"})", "0x41 0b01000001 65 A"},
        {"a stop never met", R"({"id":6,"cmd":"run","frames":5,"until_memory":"0xC000=2"})", R"("frames":5,"id":6,"ok":true,"pc")"},
        // clang-format on
    };
    // The end of the input ends the channel as quit does.
    converse(exchanges, "--rom " + programs + "/debugout.rom");
}

// The 300 frames first let the BIOS start the cartridge before any key arrives.
TEST_F(ControlChannel, TypedTextAndPressedKeysReachTheProgram) {
    // keyecho.rom logs every key the BIOS delivers at 0xE000: a count, then the characters.
    const exchange exchanges[] = {
        // clang-format off
        {"the program starts", R"({"id":1,"cmd":"run","frames":300})", R"("frames":300)"},
        {"text typed", R"({"id":2,"cmd":"type","text":"Hi"})", R"("frames":12)"},
        {"the typing runs", R"({"id":3,"cmd":"run","frames":40})", R"("frames":40)"},
        {"the program got it", R"({"id":4,"cmd":"read","address":57344,"count":3})", R"("data":[2,72,105])"},
        {"a key held", R"({"id":5,"cmd":"press","key":"Z","frames":3})", R"("ok":true)"},
        {"the press runs", R"({"id":6,"cmd":"run","frames":20})", R"("frames":20)"},
        {"the program got the key", R"({"id":7,"cmd":"read","address":57344,"count":4})", R"("data":[3,72,105,122])"},
        // clang-format on
    };
    // "Hi" logs a count of 2 and then 72 and 105; a held Z with no shift adds the lowercase 122
    // and the count becomes 3.
    converse(exchanges, "--rom " + programs + "/keyecho.rom");
}

}  // namespace
