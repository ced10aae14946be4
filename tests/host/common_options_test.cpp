// The options the desktop program and kelvo-run share: every spelling either takes, what a bad
// one says, and that other words are left for the program's own parser.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/host.h"

using namespace kelvo;

namespace {

// Runs the shared parser over `args` as a program would: words it does not take are collected.
struct parsed {
    // Every field that the rows compare; a default-constructed value is what the parser must leave
    // alone.
    common_options options;
    std::vector<std::string> left;
    // Empty unless a word was refused; in that case it holds the one line the parser gave.
    std::string error;
};

// The loop steps one word at a time. A row such as --rom --disk, where the second word is a value
// and not an option, only comes out right if take_common_option moves i past the value it takes. A
// negative result stops at once and keeps the error; zero means the word is not a shared option,
// and it goes to left in its original order.
parsed parse(const std::vector<std::string>& args) {
    parsed out;
    for (size_t i = 0; i < args.size(); ++i) {
        const int taken = take_common_option(args, i, out.options, out.error);
        if (taken < 0) return out;
        if (taken == 0) out.left.push_back(args[i]);
    }
    return out;
}

TEST(CommonOptions, EverySpellingSetsItsField) {
    struct row {
        const char* name;
        std::vector<std::string> args;
        common_options want;
        std::vector<std::string> left = {};
    };
    // Builds options with a single field set through a pointer to member, so comparing every field
    // below also proves the row's words set no other field.
    const auto with = [](auto field, auto value) {
        common_options o;
        o.*field = value;
        return o;
    };
    const row rows[] = {
        // clang-format off
        {"--main-rom FILE", {"--main-rom", "m.rom"}, with(&common_options::main_rom, "m.rom")},
        {"--main-rom=FILE", {"--main-rom=m.rom"}, with(&common_options::main_rom, "m.rom")},
        {"--disk-rom FILE", {"--disk-rom", "d.rom"}, with(&common_options::disk_rom, "d.rom")},
        {"--disk-rom=FILE", {"--disk-rom=d.rom"}, with(&common_options::disk_rom, "d.rom")},
        {"--rom FILE", {"--rom", "g.zip:G.ROM"}, with(&common_options::cartridge, "g.zip:G.ROM")},
        {"-rom0 FILE", {"-rom0", "/g/x.rom"}, with(&common_options::cartridge, "/g/x.rom")},
        {"/ROM0 in any case", {"/ROM0", "x.rom"}, with(&common_options::cartridge, "x.rom")},
        {"--disk DIR", {"--disk", "/home/me/games"}, with(&common_options::disk, "/home/me/games")},
        {"-diskA FILE", {"-diskA", "a.dsk"}, with(&common_options::disk, "a.dsk")},
        {"/diska FILE", {"/diska", "a.dsk"}, with(&common_options::disk, "a.dsk")},
        {"--mapper TYPE in any case", {"--mapper", "Konami-SCC"},
         with(&common_options::mapper, std::optional(mapper_type::konami_scc))},
        {"--mapper=TYPE", {"--mapper=ascii16"},
         with(&common_options::mapper, std::optional(mapper_type::ascii16))},
        {"--timing TIMING", {"--timing", "ntsc"}, with(&common_options::timing, std::optional(Timing::ntsc))},
        {"--timing=TIMING in any case", {"--timing=PAL"}, with(&common_options::timing, std::optional(Timing::pal))},
        {"--timing spec", {"--timing", "spec"}, with(&common_options::timing, std::optional(Timing::spec))},
        {"-slow", {"-slow"}, with(&common_options::slow, true)},
        {"/SLOW", {"/SLOW"}, with(&common_options::slow, true)},
        {"--slow", {"--slow"}, with(&common_options::slow, true)},
        {"--help", {"--help"}, with(&common_options::help, true)},
        {"-h", {"-h"}, with(&common_options::help, true)},
        {"a value that looks like an option is still the value", {"--rom", "--disk"},
         with(&common_options::cartridge, "--disk")},
        // Words that only look like the shared options belong to the program.
        {"other words are left", {"game.rom", "--romx", "--rom0", "-rom", "--disk-romx=1", "slow"},
         {}, {"game.rom", "--romx", "--rom0", "-rom", "--disk-romx=1", "slow"}},
        {"a file after the options is left", {"-slow", "x.dsk"}, with(&common_options::slow, true),
         {"x.dsk"}},
        // clang-format on
    };
    // Each field is compared separately so that a failure names the field; every row must also
    // leave error empty.
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const parsed got = parse(r.args);
        EXPECT_EQ(got.error, "");
        EXPECT_EQ(got.options.main_rom, r.want.main_rom);
        EXPECT_EQ(got.options.disk_rom, r.want.disk_rom);
        EXPECT_EQ(got.options.cartridge, r.want.cartridge);
        EXPECT_EQ(got.options.disk, r.want.disk);
        EXPECT_EQ(got.options.mapper, r.want.mapper);
        EXPECT_EQ(got.options.slow, r.want.slow);
        EXPECT_EQ(got.options.timing, r.want.timing);
        EXPECT_EQ(got.options.help, r.want.help);
        EXPECT_EQ(got.left, r.left);
    }
}

TEST(CommonOptions, BadFormsStopWithOneLineNamingTheOption) {
    // The mapper list appears in both the missing-type and the unknown-type messages, so it is
    // built once.
    const std::string types = "plain, ascii8, ascii16, konami, konami-scc";
    const struct {
        std::vector<std::string> args;
        std::string error;
    } rows[] = {
        // clang-format off
        {{"--main-rom"}, "--main-rom needs a file name"},
        {{"--main-rom="}, "--main-rom needs a file name"},
        {{"-slow", "--disk-rom"}, "--disk-rom needs a file name"},
        {{"--rom"}, "--rom needs a file name"},
        {{"--disk="}, "--disk needs a file name"},
        {{"-ROM0"}, "-rom0 needs a file name"},
        {{"/diska"}, "-diskA needs a file name"},
        // An empty name names no file; ignoring it would hide the mistake.
        {{"--rom", ""}, "--rom needs a file name"},
        {{"--disk", "", "x.dsk"}, "--disk needs a file name"},
        {{"-rom0", ""}, "-rom0 needs a file name"},
        // One machine takes one cartridge and one disk.
        {{"--rom", "a.rom", "-rom0", "b.rom"}, "-rom0 b.rom: \"a.rom\" is given already; the machine takes one"},
        {{"--disk=a.dsk", "--disk", "b"}, "--disk b: \"a.dsk\" is given already; the machine takes one"},
        {{"--main-rom", "m", "--main-rom", "n"}, "--main-rom n: \"m\" is given already; the machine takes one"},
        {{"--mapper"}, "--mapper needs a type: " + types},
        {{"--mapper="}, "--mapper needs a type: " + types},
        {{"--mapper", "ascii32", "x.rom"}, "--mapper: unknown type \"ascii32\"; the types are " + types},
        {{"--timing"}, "--timing needs a timing: spec, ntsc, pal"},
        {{"--timing=", "x.rom"}, "--timing needs a timing: spec, ntsc, pal"},
        {{"--timing", "secam"}, "--timing: unknown timing \"secam\"; the timings are spec, ntsc, pal"},
        // clang-format on
    };
    // Messages use the option's own spelling, not the one typed: /diska is reported as -diskA, and
    // -ROM0 as -rom0. In the repeat rows the later option and its value lead the message, and the
    // earlier value is quoted.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.args.front());
        const parsed got = parse(r.args);
        EXPECT_EQ(got.error, r.error);
        EXPECT_EQ(got.error.find('\n'), std::string::npos);
        // Checked on every row: for the --mapper rows it shows the parse stopped before storing a
        // type, and for the other rows mapper stays empty too.
        EXPECT_FALSE(got.options.mapper.has_value()) << "a bad type is not half taken";
    }
}

}  // namespace
