// Runs the tools as programs: exit codes 0 (done), 1 (bad input) and 2 (usage), and no output
// file left behind by a failure.
#include "Sf2Fixture.h"
#include "ToolTestSupport.h"
#include "format/QInstrumentWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>

namespace
{
// Runs the command with its output going to stdoutFile and its errors to stderrFile, or nowhere.
int run(const juce::String& commandLine, const juce::File& stdoutFile = juce::File("/dev/null"),
        const juce::File& stderrFile = juce::File("/dev/null"))
{
    // Only the two redirect targets are quoted here. The command line reaches the shell as given,
    // so callers quote each path themselves, as the `in` lambdas of the tests do.
    const auto redirected =
        commandLine + " > " + stdoutFile.getFullPathName().quoted() + " 2> " + stderrFile.getFullPathName().quoted();
    const int status = std::system(redirected.toRawUTF8());
    // A program that ends by a signal gives either -1 or, when the shell outlives it and reports
    // for it, 128 plus the signal number. Neither equals the 0, 1 or 2 the cases expect, so a
    // crash can't pass for an ordinary refusal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The rows run in order in one shared folder, and the checks after the loop reuse what the rows
// left there. A row that fails to build its file therefore makes later ones fail too.
TEST(ToolCommands, ExitCodesAndFilesLeftBehind)
{
    wavfixture::TempFolder folder;
    const auto description = tooltest::writeDescription(folder);
    const auto base = description.getParentDirectory();
    tooltest::writeSong(folder, {{69, 0.0, 0.2}});
    // Well-formed JSON whose value is out of range: MIDI keys end at 127, so 300 must be refused
    // by the check of the content, not by the parser.
    base.getChildFile("bad.json")
        .replaceWithText(R"({ "groups": [ { "zones": [ { "sample": "sine.wav", "keyHigh": 300 } ] } ] })");
    // The text stops after the colon, so this one fails as JSON, before its content matters.
    base.getChildFile("broken.json").replaceWithText("{ \"name\": ");

    const juce::String build(QSE_BUILD_PROGRAM), info(QSE_INFO_PROGRAM), render(QSE_RENDER_PROGRAM);
    const auto in = [&](const char* name) { return base.getChildFile(name).getFullPathName().quoted(); };

    struct Case
    {
        juce::String command;
        int exitCode;
        // With nullptr the loop checks the exit code alone.
        const char* outputFile;  // must exist after the command exactly when the exit code is 0
    };
    // Order matters: the fourth and fifth rows build ref.qse and emb.qse, which the info and
    // render rows below them read. Each row that must fail names an output of its own, so a file
    // left by an earlier success can't be mistaken for one it left behind.
    const Case cases[] = {
        {build, 2, nullptr},
        {build + " --help", 0, nullptr},
        {build + " " + in("description.json"), 2, nullptr},
        {build + " " + in("description.json") + " -o " + in("ref.qse"), 0, "ref.qse"},
        {build + " " + in("description.json") + " -o " + in("emb.qse") + " --embed", 0, "emb.qse"},
        {build + " " + in("bad.json") + " -o " + in("bad.qse"), 1, "bad.qse"},
        {build + " " + in("broken.json") + " -o " + in("broken.qse"), 1, "broken.qse"},
        {build + " " + in("none.json") + " -o " + in("none.qse"), 1, "none.qse"},
        {build + " " + in("description.json") + " -o " + in("x.qse") + " --frobnicate", 2, "x.qse"},
        {info + " " + in("emb.qse"), 0, nullptr},
        {info + " --json " + in("ref.qse"), 0, nullptr},
        {info + " " + in("song.mid"), 1, nullptr},
        {info, 2, nullptr},
        {render + " " + in("emb.qse") + " " + in("song.mid") + " " + in("out.wav") + " --tail 0.1", 0, "out.wav"},
        {render + " " + in("emb.qse") + " " + in("emb.qse") + " " + in("bad.wav"), 1, "bad.wav"},
        {render + " " + in("emb.qse") + " " + in("song.mid") + " " + in("rate.wav") + " --rate 5", 2, "rate.wav"},
        {render + " " + in("emb.qse") + " " + in("song.mid"), 2, nullptr},
        {render + " " + in("emb.qse") + " " + in("song.mid") + " " + in("few.wav")
             + " --voices 4 --quality low --tail 0.1",
         0, "few.wav"},
        {render + " " + in("emb.qse") + " " + in("song.mid") + " " + in("none.wav") + " --voices 0", 2, "none.wav"},
        {render + " " + in("emb.qse") + " " + in("song.mid") + " " + in("odd.wav") + " --quality best", 2, "odd.wav"},
        {render + " " + in("emb.qse") + " " + in("song.mid") + " " + in("both.wav") + " --plugin --voices 4", 2,
         "both.wav"},
    };
    for (const auto& c : cases)
    {
        // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the command
        // printed with it tells which row failed.
        EXPECT_EQ(run(c.command), c.exitCode) << c.command;
        // Comparing two truth values checks both directions: a success without its file fails, and
        // so does a failure that leaves one.
        if (c.outputFile != nullptr)
            EXPECT_EQ(base.getChildFile(c.outputFile).existsAsFile(), c.exitCode == 0) << c.command;
    }

    // qse-info shows the panel the layout describes, or the message the plug-in would show.
    const auto shown = base.getChildFile("shown.txt");
    // The shell's redirect empties shown.txt at each run, so the same file can serve again below
    // without old text satisfying a later check.
    EXPECT_EQ(run(info + " " + in("ref.qse"), shown), 0);
    EXPECT_TRUE(shown.loadFileAsString().contains("  panel: 593 x 242\n  pictures: 0\n  controls: 12\n"));
    // The binding is printed although the picture is absent: the instrument holds no pictures, as
    // the count of 0 above says, so the button's picture 0 can't be found.
    EXPECT_TRUE(
        shown.loadFileAsString().contains("    button at 471,82 24 x 22, binding 9, picture 0 (not in the store)\n"));
    QInstrumentDescription wrongPanel;
    // Well-formed XML without the node a panel needs. The instrument itself can still be written
    // and read, so qse-info is expected to print the layout's error as part of its output and to
    // exit with 0.
    wrongPanel.layout = "<panel/>";
    std::string error;
    ASSERT_TRUE(
        writeInstrument(wrongPanel, base.getChildFile("wrong.qse").getFullPathName().toStdString(), false, error));
    EXPECT_EQ(run(info + " " + in("wrong.qse"), shown), 0);
    EXPECT_TRUE(shown.loadFileAsString().contains("  layout error: Tessaline: No Player Node found\n"));

    // What qse-info --json prints builds again.
    const auto printed = base.getChildFile("printed.json");
    EXPECT_EQ(run(info + " --json " + in("ref.qse"), printed), 0);
    // Only the exit code is compared here; the rebuilt instrument's content is not.
    EXPECT_EQ(run(build + " " + printed.getFullPathName().quoted() + " -o " + in("again.qse")), 0);
}

TEST(ToolCommands, HostileDescriptionsEndWithAMessageNeverAHangOrACrash)
{
    // Files a stranger's description, SFZ file or instrument names: devices, FIFOs and folders are
    // refused without being read (a FIFO would make its reader wait for ever, a device never
    // ends). Each command runs under a time limit, so a hang fails the case instead of the run.
    wavfixture::TempFolder folder;
    // Provides sine.wav, which most of the descriptions below name as their sample, so that the
    // one bad entry in each is what the build stumbles over.
    tooltest::writeDescription(folder);
    const auto base = juce::File(juce::String(folder.file("sine.wav").string())).getParentDirectory();
    const auto fifo = base.getChildFile("fifo");
    // No process opens this FIFO for writing, so a plain blocking open for reading would not
    // return. ASSERT, because without the FIFO the cases that name it would test a file that is
    // merely absent.
    ASSERT_EQ(mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    base.getChildFile("pictures").createDirectory();
    const auto write = [&](const char* name, const juce::String& text)
    { base.getChildFile(name).replaceWithText(text); };
    const juce::String zone = R"({ "groups": [ { "zones": [ { "sample": "sine.wav" } ] } ] })";
    // The sample is a good one, so the error can only come from the background.
    write("zero.json", R"({ "background": "/dev/zero", "groups": [ { "zones": [ { "sample": "sine.wav" } ] } ] })");
    write("fifo-layout.json", R"({ "layout": "fifo", "groups": [ { "zones": [ { "sample": "sine.wav" } ] } ] })");
    write("fifo-sample.json", R"({ "groups": [ { "zones": [ { "sample": "fifo" } ] } ] })");
    write(
        "folder-picture.json",
        R"({ "images": [ { "number": 1, "file": "pictures" } ], "groups": [ { "zones": [ { "sample": "sine.wav" } ] } ] })");
    // Surplus `..` steps stay at the root, so the path reaches /etc/passwd from a folder up to
    // eight levels deep. That is a regular file, so it is turned down for not being a WAV file.
    write("outside.json", R"({ "groups": [ { "zones": [ { "sample": "../../../../../../../../etc/passwd" } ] } ] })");
    write("fifo-include.sfz", "#include \"fifo\"\n<region> sample=sine.wav\n");
    // Text no JSON parser should follow far: a nest 100000 levels deep, a number beyond a
    // double's range, a description cut short inside a string, a name that is not UTF-8.
    const auto writeBytes = [&](const char* name, const std::string& bytes)
    { base.getChildFile(name).replaceWithData(bytes.data(), bytes.size()); };
    // The error's column follows from the text: the object is level 1, the first bracket, at
    // column 13, is level 2, and level 64 is at column 75. The bracket at column 76 is the first
    // one too deep.
    writeBytes("deep.json", "{ \"groups\": " + std::string(100000, '[') + std::string(100000, ']') + " }");
    // The digits make 1e400, while a double ends near 1.8e308. Eleven characters up to and
    // including the 1, plus 400 zeros, put the number's last digit at column 411, where the error
    // is expected.
    writeBytes("huge-number.json", "{ \"gain\": 1" + std::string(400, '0') + " }");
    // The text is 45 characters long, so the missing quote is reported at column 46, one past the
    // end.
    writeBytes("cut-short.json", R"({ "groups": [ { "zones": [ { "sample": "sine.)");
    // The hex escape ends before the g, which is no hex digit, so the string holds the single byte
    // 0xFC, at column 14. UTF-8 has no character that starts with that byte.
    writeBytes("latin-1.json", "{ \"name\": \"Fl\xfcgel\" }");
    // A million keys in one object: a parser that looks each key up among those before it
    // takes minutes over them.
    std::string manyKeys = "{ \"groups\": [ {";
    for (int key = 0; key < 1000000; ++key)
        manyKeys += "\"k" + std::to_string(key) + "\": 0, ";
    // Each key in the loop ends with a comma, so this last pair closes the object without a
    // trailing one. The JSON is valid, and the expected message is about k0, the first unknown
    // key, not about syntax.
    writeBytes("many-keys.json", manyKeys + "\"name\": \"G\" } ] }");
    tooltest::writeSong(folder, {{69, 0.0, 0.2}});

    const juce::String build(QSE_BUILD_PROGRAM), render(QSE_RENDER_PROGRAM);
    const auto in = [&](const char* name) { return base.getChildFile(name).getFullPathName().quoted(); };
    struct Case
    {
        juce::String command;
        // Matched as a part of the error output, so the paths printed around it may differ from
        // run to run.
        const char* message;  // what the error says
    };
    const Case cases[] = {
        {build + " " + in("zero.json") + " -o " + in("a.qse"), "not a regular file"},
        {build + " " + in("fifo-layout.json") + " -o " + in("b.qse"), "not a regular file"},
        {build + " " + in("fifo-sample.json") + " -o " + in("c.qse"), "not a readable WAV file"},
        {build + " " + in("folder-picture.json") + " -o " + in("d.qse"), "no such file"},
        {build + " " + in("outside.json") + " -o " + in("e.qse"), "not a readable WAV file"},
        {build + " " + in("fifo") + " -o " + in("f.qse"), "not a regular file"},
        {build + " --from-sfz " + in("fifo-include.sfz") + " -o " + in("g.qse"), "cannot read 'fifo'"},
        {build + " --from-sf2 " + in("fifo") + " --preset 0:0 -o " + in("h.qse"), "not a regular file"},
        {render + " " + in("fifo") + " " + in("song.mid") + " " + in("i.wav"), "cannot load"},
        {build + " " + in("deep.json") + " -o " + in("j.qse"), "deep.json: 1:76: error: nested deeper than 64 levels"},
        {build + " " + in("huge-number.json") + " -o " + in("k.qse"),
         "huge-number.json: 1:411: error: a number beyond the range of a double"},
        {build + " " + in("cut-short.json") + " -o " + in("l.qse"),
         "cut-short.json: 1:46: error: syntax error while parsing value - invalid string: missing closing quote"},
        {build + " " + in("latin-1.json") + " -o " + in("m.qse"),
         "latin-1.json: 1:14: error: syntax error while parsing value - invalid string: ill-formed UTF-8 byte"},
        {build + " " + in("many-keys.json") + " -o " + in("n.qse"), "many-keys.json: $.groups[0].k0: unknown key"},
    };
    const auto errors = base.getChildFile("errors.txt");
    for (const auto& c : cases)
    {
        // `timeout` exits with 124 when the 20 seconds run out, so a hang shows as a wrong exit
        // code. Only the error stream is kept, which means a message printed to standard output
        // would not satisfy the check below.
        EXPECT_EQ(run("timeout 20 " + c.command, juce::File("/dev/null"), errors), 1) << c.command;
        EXPECT_TRUE(errors.loadFileAsString().contains(c.message))
            << c.command << " said: " << errors.loadFileAsString();
    }
}

TEST(ToolCommands, InfoShowsAFileThatEndsEarlyWithAWarningAndSucceeds)
{
    wavfixture::TempFolder folder;
    const juce::File base(juce::String(folder.path().string()));
    QInstrumentDescription description;
    description.name = "Short";
    description.groups.push_back({"G", {}, {}});
    const auto whole = base.getChildFile("whole.qse");
    std::string error;
    ASSERT_TRUE(writeInstrument(description, whole.getFullPathName().toStdString(), false, error)) << error;
    // Cut inside the group's settings record: the group count says one group, which is not whole.
    juce::MemoryBlock bytes;
    ASSERT_TRUE(whole.loadFileAsData(bytes));
    // This length is also the offset the warning must give: a file of 200 bytes would be cut to
    // 190, holding bytes 0 to 189, and end early at byte 190.
    const auto cutLength = bytes.getSize() - 10;
    const auto cut = base.getChildFile("cut.qse");
    ASSERT_TRUE(cut.replaceWithData(bytes.getData(), cutLength));

    const juce::String info(QSE_INFO_PROGRAM);
    const auto shown = base.getChildFile("shown.txt");
    const auto warned = base.getChildFile("warned.txt");
    const juce::String warning = "qse-info: warning: the file ends early at byte " + juce::String((int64_t)cutLength)
                                 + ", in group 1: the instrument holds what was read before it.\n";
    // The option carries its own trailing space because it is joined directly to the quoted path;
    // the empty one selects the plain text form.
    for (const juce::String option : {"", "--json "})
    {
        EXPECT_EQ(run(info + " " + option + cut.getFullPathName().quoted(), shown, warned), 0) << option;
        // Compared as a whole, so a second warning or any other text on the error stream fails
        // too.
        EXPECT_EQ(warned.loadFileAsString(), warning) << option;
        EXPECT_TRUE(shown.loadFileAsString().contains("Short")) << option;  // what was read is shown

        // The uncut file is the control: it must give no warning, which ties the one above to the
        // ten missing bytes.
        EXPECT_EQ(run(info + " " + option + whole.getFullPathName().quoted(), shown, warned), 0) << option;
        EXPECT_EQ(warned.loadFileAsString(), "") << option;
    }
}
}  // namespace

namespace
{
TEST(ToolCommands, SfzFilesAndSoundFontPresetsPlayAsThePlugInPlaysThem)
{
    wavfixture::TempFolder folder;
    tooltest::writeDescription(folder);  // sine.wav
    const juce::File base(juce::String(folder.file("").string()));
    tooltest::writeSong(folder, {{69, 0.0, 0.2}});
    auto bankContents = sf2fixture::oneSineBank();
    // Program 5 in bank 0, which the command line writes the other way round, as 0:5. Its one zone
    // points at instrument 0 of the same bank.
    bankContents.presets.push_back({"Second", 5, 0, {{{sf2fixture::gen(sf2fixture::instrument, 0)}, {}}}});
    wavfixture::writeFile(folder.file("bank.sf2"), sf2fixture::write(bankContents));
    // The sample is named relative to this folder, where writeDescription put it. The key centre
    // equals the song's only key, 69, so the sample plays at its own pitch.
    base.getChildFile("strings.sfz").replaceWithText("<region> sample=sine.wav pitch_keycenter=69\n");
    QInstrumentDescription plain;
    std::string error;
    // An instrument in the native format, for the row that gives it a --preset and must be
    // refused.
    ASSERT_TRUE(writeInstrument(plain, base.getChildFile("plain.qse").getFullPathName().toStdString(), false, error));

    const juce::String info(QSE_INFO_PROGRAM), render(QSE_RENDER_PROGRAM);
    const auto in = [&](const char* name) { return base.getChildFile(name).getFullPathName().quoted(); };
    // The spaces on both sides separate the song from its neighbours when the rows join the
    // pieces.
    const auto song = " " + in("song.mid") + " ";
    struct Case
    {
        juce::String command;
        int exitCode;
        const char* outputFile;  // must exist after the command exactly when the exit code is 0
    };
    // 9:9 is a well-formed preset the bank does not hold, which is bad input (1), while the word
    // nine can't be read as a preset at all, which is a usage error (2). The row without --preset
    // is later compared with the one that asks for 0:0, so the two also pin down which preset is
    // the default.
    const Case cases[] = {
        {render + " " + in("bank.sf2") + " --preset 0:5" + song + in("second.wav"), 0, "second.wav"},
        {render + " " + in("bank.sf2") + song + in("first.wav"), 0, "first.wav"},
        {render + " --plugin " + in("bank.sf2") + " --preset 0:0" + song + in("first-plugin.wav"), 0,
         "first-plugin.wav"},
        {render + " " + in("bank.sf2") + " --preset 9:9" + song + in("none.wav"), 1, "none.wav"},
        {render + " " + in("bank.sf2") + " --preset nine" + song + in("word.wav"), 2, "word.wav"},
        {render + " " + in("plain.qse") + " --preset 0:0" + song + in("plain.wav"), 1, "plain.wav"},
        {render + " " + in("strings.sfz") + song + in("strings.wav"), 0, "strings.wav"},
        {render + " --plugin " + in("strings.sfz") + song + in("strings-plugin.wav"), 0, "strings-plugin.wav"},
        {info + " " + in("bank.sf2") + " --preset 0:5", 0, nullptr},
        {info + " " + in("strings.sfz"), 0, nullptr},
        {info + " " + in("bank.sf2") + " --preset 1:1", 1, nullptr},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(run(c.command), c.exitCode) << c.command;
        if (c.outputFile != nullptr)
            EXPECT_EQ(base.getChildFile(c.outputFile).existsAsFile(), c.exitCode == 0) << c.command;
    }
    // The engine and the processor play the same import.
    EXPECT_TRUE(base.getChildFile("first.wav").hasIdenticalContentTo(base.getChildFile("first-plugin.wav")));
    // The comparison is byte for byte, so both paths must write the same samples and the same WAV
    // header.
    EXPECT_TRUE(base.getChildFile("strings.wav").hasIdenticalContentTo(base.getChildFile("strings-plugin.wav")));

    const auto shown = base.getChildFile("shown.txt");
    EXPECT_EQ(run(info + " " + in("bank.sf2") + " --preset 0:5", shown), 0);
    // Second is the name of the preset, so finding it shows that the option chose the preset and
    // that the import took its name from there.
    EXPECT_TRUE(shown.loadFileAsString().contains("name: Second")) << shown.loadFileAsString();
}
}  // namespace
