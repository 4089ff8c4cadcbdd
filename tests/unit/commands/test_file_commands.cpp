/*
 * Tests the commands that retrieve, create, store and edit a name file and leave the program,
 * against a rig with a scripted keyboard, a simulated disk and a readable console. Most tests
 * queue keys, run one command, then compare the value it returned, the number of the message left
 * showing, the state of the file in memory and the raw bytes on disk. An empty result means the
 * command used up its keys and was still waiting, which is how prompts are inspected in
 * mid-question. State carries over from one command to the next within a test, so leftover keys,
 * tones and messages have to be cleared between steps. Disk failures are injected either for every
 * operation or from a chosen one onward, to show what a command leaves behind when it is cut off.
 */
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "unit/editing/test_name_editor_fixture.h"
#include "editing/name_file.h"
#include "commands/exit_command.h"
#include "commands/file_commands.h"
#include "commands/file_name_prompt.h"
#include "commands/main_menu.h"

namespace kva::test {
namespace {

using namespace namefile;
using commands::MenuReturn;

// Each test starts with A:CLUB loaded and two names in it, John Smith and Mary Adams. Tests that
// need another starting point change the disk or the session first.
class FileCommandsTest : public EditorTest {
protected:
    // The byte copy is taken after loading, so a later comparison with club_bytes shows whether a
    // command wrote to A:CLUB at all, even if the names would still read the same.
    void SetUp() override {
        load_file({name_of("John Smith", "1 High St", "Bath BA1 1AA", "12"), name_of("Mary Adams", "2 Low Rd")});
        club_bytes = rig.disk.bytes("A:CLUB");
    }

    // Runs a command; the result, or nothing when it was still waiting.
    std::optional<commands::MenuReturn> command(MenuReturn (*cmd)(Session&)) {
        // Assigned only if cmd returns. A command that runs out of keys is left before the
        // assignment, so the optional stays empty and the caller can tell a waiting prompt from a
        // returned MenuReturn.
        std::optional<commands::MenuReturn> result;
        run([&] { result = cmd(s); });
        return result;
    }

    std::string message_row(int row) { return rig.console.text_at(row, 2, 43); }

    // The disk and the file in memory as SetUp leaves them, for a case of a loop.
    void fresh() {
        // The disk is emptied before SetUp so that files written by an earlier round, such as
        // KVA.DEF or A:KEEP, cannot satisfy or spoil a check in the next one. store_failed is put
        // back by hand for the same reason.
        rig.disk.files.clear();
        keys().keys.clear();
        SetUp();
        s.names.store_failed = false;
    }

    std::string club_bytes;
};

// Strips blanks at both ends, so that a message can be compared without knowing its column in the
// row. The empty() checks come first because back() and front() need at least one character; a row
// of blanks gives "".
std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    while (!text.empty() && text.front() == ' ') text.erase(0, 1);
    return text;
}

// ---- the store-first rule

TEST_F(FileCommandsTest, RetrieveAndCreateRefuseToDropAChangedFile) {
    for (auto cmd : {&commands::retrieve_file, &commands::create_file}) {
        // Set again for each command, since both must meet the refusal with a changed file and
        // neither may depend on what the other left.
        s.names.file_state = FILE_CHANGED;
        rig.sound.tones.clear();
        keys().type("OTHER").enter();
        EXPECT_EQ(command(cmd), MenuReturn::prompt);
        EXPECT_EQ(rig.sound.tones, ERROR_BEEP);
        EXPECT_EQ(rig.console.text_at(22, 15, 14), "STORE FIRST !!");
        EXPECT_EQ(s.names.file_name, "A:CLUB");
        EXPECT_EQ(s.names.entry_count, 2);
        // OTHER is five keys and Enter the sixth. All six still queued proves the refusal came
        // before any key was read.
        EXPECT_EQ(keys().keys.size(), 6u) << "no prompt was shown";
        // The unread keys must go, or the second command would find twelve in the queue and the
        // count of six would fail.
        keys().keys.clear();
    }
}

// The name file named on the command line, taken as R takes a typed name.
TEST_F(FileCommandsTest, ANamedFileIsRetrievedAsRWouldWithRsMessages) {
    rig.disk.bytes("A:NOTES.TXT") = "not a name file";
    rig.disk.files["B:CLUB"] = rig.disk.bytes("A:CLUB");
    rig.disk.bytes("A:M\x9ALLER") = rig.disk.bytes("A:CLUB");
    struct Case {
        const char* typed;
        int message;           // left showing
        const char* in_memory;  // file_name after it
    };
    const Case cases[] = {
        {"club", 4, "A:CLUB"},
        {"  Club  ", 4, "A:CLUB"},
        {"B:club", 4, "B:CLUB"},
        {"M\u00DCller", 4, "A:M\x9ALLER"},
        {"gone", 60, "A:"},
        {"notes.txt", 70, "A:"},
        {"../etc/passwd", 65, "A:"},
        {"\u4E2D", 65, "A:"},
        {"", 65, "A:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Index, name and message are reset for each case. Otherwise "gone" could pass or fail on
        // what the case before it had loaded, as the two names of A:CLUB would still be counted.
        editing::clear_index(s);
        s.names.file_name = "A:";
        shell::show_message(s, 0);
        EXPECT_EQ(commands::retrieve_named_file(s, c.typed), MenuReturn::prompt);
        EXPECT_EQ(s.areas.message_showing, c.message);
        EXPECT_EQ(s.names.file_name, c.in_memory);
        EXPECT_EQ(s.names.name_count, c.message == 4 ? 2 : 0);
    }
}

// A changed file that storing cannot keep as it is: another program put
// its own file under the name, or the last S failed. R, C and X ask
// whether the names may be lost: N keeps the file in memory, Y goes on.
TEST_F(FileCommandsTest, RetrieveCreateAndExitAskBeforeLosingNamesStoringCannotKeep) {
    using Command = MenuReturn (*)(Session&);
    const std::pair<const char*, Command> commands_asking[] = {
        {"R", &commands::retrieve_file}, {"C", &commands::create_file}, {"X", &commands::exit_program}};
    // Runs twelve rounds: two reasons why storing cannot keep the names, three commands, two
    // answers. The answers are "N" and a small "y", so the question is also shown to take a
    // lower-case letter.
    for (const bool replaced : {true, false}) {
        for (const auto& [letter, cmd] : commands_asking) {
            for (const char* answer : {"N", "y"}) {
                SCOPED_TRACE(std::string(letter) + (replaced ? " replaced " : " store failed ") + answer);
                fresh();
                s.names.file_state = FILE_CHANGED;
                if (replaced) {
                    rig.disk.replace_behind("A:CLUB", "another file");
                } else {
                    // The disk fails just for this store, which leaves the file changed with a
                    // failed store behind it. Failures are switched off again before the command
                    // under test, so that its outcome comes from the answer and not from a disk
                    // error.
                    rig.disk.fail_always(platform::ERR_DISK_FULL);
                    ASSERT_EQ(command(&commands::store_file), MenuReturn::prompt);
                    rig.disk.fail_always(0);
                }
                keys().type(answer);
                const std::optional<MenuReturn> result = command(cmd);
                if (answer[0] == 'N') {
                    EXPECT_EQ(result, MenuReturn::prompt);
                    EXPECT_EQ(rig.console.text_at(22, 15, 14), "STORE FIRST !!");
                    // Row 21 names the replaced file in the first kind of round. After a failed
                    // store there is no such file to name, so the row has to be blank.
                    EXPECT_EQ(trimmed(message_row(21)), replaced ? "A:CLUB was replaced by another program" : "");
                    EXPECT_EQ(s.names.file_name, "A:CLUB");
                    EXPECT_NE(s.names.file, nullptr);
                    EXPECT_EQ(s.names.entry_count, 2);
                    // The exit command writes KVA.DEF when it goes on, as the other branch checks,
                    // so its absence after N shows that the program stopped at the question.
                    EXPECT_FALSE(rig.disk.has("KVA.DEF")) << "X did not go on";
                } else {
                    // Each goes on to its next question: R and C their name
                    // prompt, X its farewell; the file in memory is given up.
                    EXPECT_EQ(result, std::nullopt);
                    EXPECT_EQ(s.names.file, nullptr);
                    if (cmd == &commands::exit_program) {
                        EXPECT_TRUE(rig.disk.has("KVA.DEF"));
                    } else {
                        EXPECT_EQ(s.names.file_state, NO_FILE);
                    }
                }
                // Neither answer may write to A:CLUB: it holds the other program's text in a
                // replaced round and the bytes from before the failed store in the rest.
                EXPECT_EQ(rig.disk.bytes("A:CLUB"), replaced ? "another file" : club_bytes);
            }
        }
    }
}

TEST_F(FileCommandsTest, TheQuestionIsShownOnThePromptRows) {
    s.names.file_state = FILE_CHANGED;
    rig.disk.replace_behind("A:CLUB", "another file");
    // No key is queued, so the command stops at the question and the prompt can be read. The
    // second line starts at column 50 and is 20 characters long, trailing blank included, which
    // puts the cursor at column 70.
    EXPECT_EQ(command(&commands::exit_program), std::nullopt);
    EXPECT_EQ(rig.console.text_at(23, 50, 29), "NAMES NOT STORED WILL BE LOST");
    EXPECT_EQ(rig.console.text_at(24, 50, 20), "GO ON ANYWAY (Y/N)? ");
    EXPECT_EQ(rig.console.cursor_row(), 24);
    EXPECT_EQ(rig.console.cursor_col(), 70);
}

// S of a file another program replaced: the names go into a new file, asked
// for as C asks (a name in use asks again), and the other file is left.
TEST_F(FileCommandsTest, StoreOfAReplacedFileStoresItsNamesUnderANewName) {
    s.names.file_state = FILE_CHANGED;
    rig.disk.replace_behind("A:CLUB", "another file");
    // Run without keys first, to see the messages and the prompt while the old file is still in
    // memory. The command is then run again from the start with the answers queued.
    EXPECT_EQ(command(&commands::store_file), std::nullopt);
    EXPECT_EQ(trimmed(message_row(20)), "DISK ERROR");
    EXPECT_EQ(trimmed(message_row(21)), "A:CLUB was replaced by another program");
    EXPECT_EQ(rig.console.text_at(23, 50, 8), "NAME FOR");
    EXPECT_EQ(rig.console.text_at(24, 50, 12), "NEW FILE: A:");
    EXPECT_EQ(s.names.file_name, "A:CLUB") << "the file stays in memory while it is asked";

    keys().keys.clear();
    // CLUB is now the name of the other program's file, so it counts as used and the prompt comes
    // back; KEEP is free and is taken.
    keys().type("CLUB").enter().type("KEEP").enter();
    EXPECT_EQ(command(&commands::store_file), MenuReturn::prompt);
    EXPECT_EQ(s.areas.message_showing, 8);
    EXPECT_EQ(s.names.file_name, "A:KEEP");
    EXPECT_EQ(s.names.file_state, FILE_STORED);
    EXPECT_EQ(rig.disk.bytes("A:CLUB"), "another file");

    // A second rig shares nothing with the first but the copied disk contents, so finding two
    // names there proves they were written to A:KEEP and not just held in memory.
    TestRig again;  // a new run finds both names in the new file
    again.disk.files = rig.disk.files;
    again.keyboard.type("KEEP").enter();
    EXPECT_EQ(commands::retrieve_file(again.session), MenuReturn::prompt);
    EXPECT_EQ(again.session.areas.message_showing, 4);
    EXPECT_EQ(again.session.names.name_count, 2);
}

// A failure at any step of that store leaves no half-made new file: the
// new name holds the stored names or nothing, and the other file stays.
TEST_F(FileCommandsTest, AStoreUnderANewNameCutOffLeavesNoHalfMadeFile) {
    bool stored_once = false;
    // Moves the failure one disk operation later on each round: step 0 fails the first operation
    // of the store, step 1 the second, and so on. The loop ends when a store gets through, so
    // every earlier point of failure has been tried; the limit of 50 stops a store that never
    // succeeds from looping for ever.
    for (int step = 0; !stored_once; ++step) {
        ASSERT_LT(step, 50);
        SCOPED_TRACE(step);
        fresh();
        s.names.file_state = FILE_CHANGED;
        rig.disk.replace_behind("A:CLUB", "another file");
        keys().keys.clear();
        keys().type("KEEP").enter();
        rig.disk.fail_after(step, platform::ERR_DISK_FULL);
        std::optional<MenuReturn> result = command(&commands::store_file);
        // Switched off before the checks, so that the failure touches nothing but the store
        // itself.
        rig.disk.fail_after(-1, 0);
        EXPECT_EQ(rig.disk.bytes("A:CLUB"), "another file");
        if (s.names.file_name == "A:KEEP" && s.names.file_state == FILE_STORED) {
            stored_once = true;
            continue;
        }
        EXPECT_EQ(result, MenuReturn::prompt);
        // Two outcomes are allowed after a failure. Once the session has gone over to A:KEEP,
        // store_failed must be set; until then A:CLUB stays the file in memory and no A:KEEP may
        // be left on the disk.
        if (s.names.file_name == "A:KEEP") {
            // The copy is made, its store failed: it is the file in memory
            // now, marked out of date, and S tries again.
            EXPECT_TRUE(s.names.store_failed);
            continue;
        }
        EXPECT_EQ(s.names.file_name, "A:CLUB");
        EXPECT_FALSE(rig.disk.has("A:KEEP"));
    }
}

// ---- R

TEST_F(FileCommandsTest, RetrieveAsksForTheNameAfterTheDrive) {
    s.editor.current_record = name_of("On The Form");
    editing::show_form(s);
    // The command waits at its prompt, yet the file in memory is already given up and the form is
    // emptied. The prompt text is 13 characters from column 50, so typing starts at column 63,
    // right after the offered drive.
    EXPECT_EQ(command(&commands::retrieve_file), std::nullopt);
    EXPECT_EQ(rig.console.text_at(23, 50, 8), "EXISTING");
    EXPECT_EQ(rig.console.text_at(24, 50, 13), "FILE NAME: A:");
    EXPECT_EQ(rig.console.cursor_row(), 24);
    EXPECT_EQ(rig.console.cursor_col(), 63);
    EXPECT_EQ(s.names.file_state, NO_FILE);
    EXPECT_EQ(s.names.file_name, "A:");
    EXPECT_EQ(form_name(), std::string(30, ' ')) << "the emptied form";
}

TEST_F(FileCommandsTest, RetrieveOutcomes) {
    rig.disk.bytes("A:LETTER.TXT") = "Dear BLANK,\r\n";
    struct Case {
        const char* typed;  // after "A:"; "\x1B" for Esc
        int message;        // 0: none
        FileState state;
        const char* file_name;
    };
    // Loading works whatever the case of the letters and with blanks behind the name. LETTER.TXT
    // passes as a name and fails on its contents (70), whereas names with a path or with twelve
    // characters and no dot are refused as names (65). Every case that does not load ends with no
    // file and the bare drive.
    const std::vector<Case> cases = {
        {"CLUB", 4, FILE_STORED, "A:CLUB"},
        {"club  ", 4, FILE_STORED, "A:CLUB"},
        {"\x1B", 0, NO_FILE, "A:"},
        {"MISSING", 60, NO_FILE, "A:"},
        {"LETTER.TXT", 70, NO_FILE, "A:"},
        {"../CLUB", 65, NO_FILE, "A:"},
        {"SUB/CLUB", 65, NO_FILE, "A:"},
        {"VERYLONGNAME", 65, NO_FILE, "A:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        settle();
        keys().type(c.typed);
        // Esc ends the field by itself. An Enter after it would stay in the queue and be read by
        // the next case.
        if (std::string(c.typed) != "\x1B") keys().enter();
        EXPECT_EQ(command(&commands::retrieve_file), MenuReturn::prompt);
        EXPECT_EQ(s.areas.message_showing, c.message);
        EXPECT_EQ(s.names.file_state, c.state);
        EXPECT_EQ(s.names.file_name, c.file_name);
        // The error beep belongs to the failures: leaving with Esc (0) and a successful load (4)
        // must both be silent.
        EXPECT_EQ(rig.sound.tones.empty(), c.message == 0 || c.message == 4);
    }
    EXPECT_EQ(rig.disk.bytes("A:CLUB"), club_bytes) << "retrieving writes nothing";
}

TEST_F(FileCommandsTest, ANameTypedWithoutADriveIsOnTheDriveOfThePrompt) {
    // Three Backspaces blank the drive; the name is typed alone.
    keys().type("\b\b\bclub").enter();
    EXPECT_EQ(command(&commands::retrieve_file), MenuReturn::prompt);
    EXPECT_EQ(s.areas.message_showing, 4);
    EXPECT_EQ(s.names.file_name, "A:CLUB");

    // The next prompts offer the drive again and take a name typed after it.
    EXPECT_EQ(command(&commands::retrieve_file), std::nullopt);
    EXPECT_EQ(rig.console.text_at(24, 50, 14), "FILE NAME: A: ");
    EXPECT_EQ(rig.console.cursor_col(), 63);
    keys().type("CLUB").enter();
    EXPECT_EQ(command(&commands::retrieve_file), MenuReturn::prompt);
    EXPECT_EQ(s.areas.message_showing, 4);

    // Blanks before the name are not part of it; a prompt without a known
    // drive offers A:.
    s.names.file_name = "CLUB";
    // The Backspaces blank the offered drive and the right arrow steps over one column, so a blank
    // stands before NEWONE. F6 then leaves the editor, which is why the create command returns
    // redraw instead of waiting.
    keys().type("\b\b\b").scan(platform::SCAN_RIGHT).type("NEWONE").enter().fkey(6);
    EXPECT_EQ(command(&commands::create_file), MenuReturn::redraw);
    EXPECT_EQ(s.names.file_name, "A:NEWONE");
    EXPECT_TRUE(rig.disk.has("A:NEWONE"));
}

TEST(TypedFileName, AnotherDriveTypedBehindTheOfferedOneReplacesIt) {
    struct Case {
        const char* typed;  // the whole field, the offered drive included
        std::optional<std::string> name;
    };
    // An offered "A:" is dropped when another drive letter and colon follow it, so A:B:NAMES
    // becomes B:NAMES. This happens once: A:C:D:X becomes C:D:X. A digit is no drive, so A:1:NAMES
    // stays whole. Blanks around the name go, its letter case stays, and a drive with nothing
    // behind it gives no name.
    const std::vector<Case> cases = {
        {"A:NAMES", "A:NAMES"},     {"A:B:NAMES", "B:NAMES"}, {"A:b:names  ", "b:names"},
        {"  NAMES", "A:NAMES"},     {"B:NAMES", "B:NAMES"},   {"A:1:NAMES", "A:1:NAMES"},
        {"A:B:", std::nullopt},     {"A:B:X", "B:X"},         {"A:", std::nullopt},
        {"A:C:D:X", "C:D:X"},
    };
    for (const Case& c : cases) EXPECT_EQ(commands::typed_file_name(c.typed, "A:"), c.name) << c.typed;
}

TEST_F(FileCommandsTest, ADriveTypedAfterTheOfferedOneIsTheDriveOfTheName) {
    rig.disk.bytes("B:OTHER") = rig.disk.bytes("A:CLUB");
    keys().type("B:OTHER").enter();
    EXPECT_EQ(command(&commands::retrieve_file), MenuReturn::prompt);
    EXPECT_EQ(s.areas.message_showing, 4);
    EXPECT_EQ(s.names.file_name, "B:OTHER");
    // The screen still shows the A: that was offered with B: typed behind it, although the file
    // was taken from B:. The drive is replaced in the name and not in the field.
    EXPECT_EQ(rig.console.text_at(24, 50, 14), "FILE NAME: A:B") << "typed behind the A: offered";
}

TEST_F(FileCommandsTest, RetrieveShowsLoadedAndEditShowsTheFirstName) {
    keys().type("CLUB").enter();
    EXPECT_EQ(command(&commands::retrieve_file), MenuReturn::prompt);
    EXPECT_EQ(rig.console.text_at(22, 8, 29), "File Loaded - Press E to Edit");

    keys().fkey(6);
    EXPECT_EQ(command(&commands::edit_file), MenuReturn::redraw);
    // Mary Adams comes first although she was loaded second, because names are shown in order of
    // surname and Adams sorts before Smith.
    EXPECT_EQ(form_name(), padded("Mary Adams", 30));
    EXPECT_EQ(on_form(2), padded("2 Low Rd", 30));
}

TEST_F(FileCommandsTest, RetrieveAsksAgainForAShortNameOrAnotherKey) {
    keys().enter();                   // "A:" alone
    keys().type("\b\b  ").enter();    // blanks only
    keys().fkey(1);                   // another key ending the field
    EXPECT_EQ(command(&commands::retrieve_file), std::nullopt);
    // One error beep is three tones. The bare drive and the blank field give one beep each, six
    // tones in all, so F1 must have brought the prompt back silently.
    EXPECT_EQ(rig.sound.tones.size(), 6u) << "two error beeps";
    EXPECT_EQ(rig.console.text_at(24, 50, 13), "FILE NAME: A:");
}

TEST_F(FileCommandsTest, RetrieveOfAMissingFileLeavesNothingToEdit) {
    keys().type("MISSING").enter();
    command(&commands::retrieve_file);
    EXPECT_EQ(trimmed(message_row(20)), "FILE NOT FOUND ON DISK");
    settle();
    EXPECT_EQ(command(&commands::edit_file), MenuReturn::prompt);
    EXPECT_EQ(trimmed(message_row(20)), "NO FILE IN MEMORY TO EDIT");
    EXPECT_EQ(rig.console.text_at(22, 3, 33), "Either RETRIEVE an existing file,");
    EXPECT_TRUE(rig.sound.tones.empty());
}

// Shows that a file whose index no longer fits its records is rebuilt on loading, and that the
// rebuilt index then counts as an unsaved change.
TEST_F(FileCommandsTest, RetrieveOfAFileMarkedOutOfDateRebuildsItsIndex) {
    // A name changed and never stored: the file carries the out-of-date mark.
    s.editor.current_pos = 1;
    kva::editing::read_current_record(s);
    s.editor.current_record[F_NAME] = "Mary Zander";
    // The sort key is kept in the record beside the name and has to be made again after the name
    // is set, or the rebuilt index would still sort this record as Adams.
    namefile::make_alpha_key(s.editor.current_record);
    kva::editing::write_current_record(s);
    ASSERT_TRUE(rig.disk.bytes("A:CLUB").starts_with("*BAD*"));
    // Without this the retrieve below would be refused with message 7, as the file still counts as
    // changed.
    s.names.file_state = FILE_STORED;  // as if the change had been given up
    settle();

    keys().type("CLUB").enter();
    EXPECT_EQ(command(&commands::retrieve_file), MenuReturn::prompt);
    EXPECT_EQ(rig.clock.pauses.size(), 1u) << "the rebuild message stays up for a moment";
    EXPECT_EQ(s.areas.message_showing, 4);
    EXPECT_EQ(s.names.file_state, FILE_CHANGED);
    // Zander now sorts after Smith, so the record has moved to position 2. Its key shows the first
    // five letters of the surname in capitals.
    EXPECT_EQ(s.names.at(2).alpha_key, "ZANDE");

    keys().type("CLUB").enter();
    EXPECT_EQ(command(&commands::retrieve_file), MenuReturn::prompt);
    EXPECT_EQ(s.areas.message_showing, 7) << "the rebuilt index is to be stored first";
}

TEST_F(FileCommandsTest, AFileThatCanOnlyBeReadIsRetrievedAndRefusesEveryWrite) {
    rig.disk.read_only.insert("A:CLUB");
    keys().type("CLUB").enter();
    EXPECT_EQ(command(&commands::retrieve_file), MenuReturn::prompt);
    EXPECT_EQ(s.areas.message_showing, 4);
    ASSERT_TRUE(s.names.read_only);

    // Paging, the search and the record sheet.
    keys().scan(platform::SCAN_PGDN).fkey(4).type("ada").enter().fkey(5).fkey(6);
    EXPECT_EQ(command(&commands::edit_file), MenuReturn::redraw);
    EXPECT_EQ(form_name(), padded("Mary Adams", 30));
    EXPECT_NE(rig.printer.output.find("Mary Adams"), std::string::npos);

    struct Write {
        const char* what;
        // Only queues the keys, in spite of its name. They are read when edit_file runs in the
        // loop below.
        std::function<void()> keys_and_run;
    };
    // Each answers with the write-protect message, the form kept as it is.
    const std::vector<Write> writes = {
        {"a deletion", [&] { keys().fkey(3).type("y"); }},
        {"a changed name", [&] { keys().type("Mary Changed").scan(platform::SCAN_PGDN); }},
        {"a new name", [&] { keys().fkey(1).type("Zoe Young").scan(platform::SCAN_PGDN); }},
    };
    // What the form must show after each refused write, in the order of the writes above. Typed
    // text stays on the form, so the user does not lose it with the refusal.
    const std::vector<std::string> forms = {"Mary Adams", "Mary Changed", "Zoe Young"};
    for (std::size_t i = 0; i < writes.size(); ++i) {
        const Write& w = writes[i];
        settle();
        w.keys_and_run();
        EXPECT_EQ(command(&commands::edit_file), std::nullopt) << w.what;
        EXPECT_EQ(s.areas.message_showing, 62) << w.what;
        ASSERT_GE(rig.sound.tones.size(), 3u) << w.what;
        // Compares just the last three tones, as other tones may have sounded before the refusal.
        EXPECT_EQ(ToneList(rig.sound.tones.end() - 3, rig.sound.tones.end()), ERROR_BEEP) << w.what;
        EXPECT_EQ(form_name(), padded(forms[i], 30)) << w.what;
        EXPECT_EQ(rig.disk.bytes("A:CLUB"), club_bytes) << w.what;
        keys().keys.clear();
    }
    settle();
    EXPECT_EQ(command(&commands::store_file), MenuReturn::prompt);
    EXPECT_EQ(s.areas.message_showing, 62);
    EXPECT_EQ(rig.disk.bytes("A:CLUB"), club_bytes);
    EXPECT_EQ(s.names.entry_count, 2);
    EXPECT_EQ(s.names.file_state, FILE_STORED);
    keys().type(" ");  // the key that leaves the farewell screen
    // Called directly and not through command(), with the one key it needs already queued. Exit
    // goes straight through because the refused writes left the file state at FILE_STORED.
    EXPECT_EQ(commands::dispatch_command(s, 13), MenuReturn::exit) << "nothing to store first";
}

TEST_F(FileCommandsTest, AFileThatCanOnlyBeReadAndIsRebuiltNeedNotBeStoredFirst) {
    rig.disk.bytes("A:CLUB").replace(0, 5, "*BAD*");
    // Copied again after the mark is put in, because the file must now keep its out-of-date mark:
    // a rebuild in memory cannot be written back to a file that can only be read.
    club_bytes = rig.disk.bytes("A:CLUB");
    rig.disk.read_only.insert("A:CLUB");
    keys().type("CLUB").enter();
    EXPECT_EQ(command(&commands::retrieve_file), MenuReturn::prompt);
    // The rebuild marks the file changed, which would normally block the next retrieve and the
    // exit. A store can never clear that state here, so the checks below require both to go on
    // without it.
    EXPECT_EQ(s.names.file_state, FILE_CHANGED);
    EXPECT_EQ(s.names.entry_count, 2);
    settle();
    EXPECT_EQ(command(&commands::store_file), MenuReturn::prompt);
    EXPECT_EQ(s.areas.message_showing, 62);
    EXPECT_EQ(rig.disk.bytes("A:CLUB"), club_bytes);
    keys().type("CLUB").enter();
    EXPECT_EQ(command(&commands::retrieve_file), MenuReturn::prompt);
    EXPECT_EQ(s.areas.message_showing, 4) << "retrieved again, not refused with message 7";
    keys().type(" ");  // the key that leaves the farewell screen
    EXPECT_EQ(commands::dispatch_command(s, 13), MenuReturn::exit);
}

// ---- S

TEST_F(FileCommandsTest, StoreWithoutAFileDoesNothing) {
    kva::editing::clear_index(s);
    const long operations = rig.disk.operations;
    EXPECT_EQ(command(&commands::store_file), MenuReturn::prompt);
    EXPECT_EQ(s.areas.message_showing, 0);
    // The count of disk operations must not move, which also rules out reads and tests of a name,
    // not just writes.
    EXPECT_EQ(rig.disk.operations, operations);
    EXPECT_EQ(rig.console.text_at(23, 50, 18), std::string(18, ' '));
}

TEST_F(FileCommandsTest, StoreSortsAndWritesTheIndexEveryTime) {
    keys().fkey(1).type("Ann Jones").fkey(6);
    command(&commands::edit_file);
    ASSERT_EQ(s.names.file_state, FILE_CHANGED);
    settle();

    EXPECT_EQ(command(&commands::store_file), MenuReturn::prompt);
    EXPECT_EQ(rig.console.text_at(23, 50, 18), "STORING FILE INDEX");
    EXPECT_EQ(rig.console.text_at(22, 14, 17), "File Index Stored");
    EXPECT_EQ(s.names.file_state, FILE_STORED);
    const std::string once = rig.disk.bytes("A:CLUB");
    // The second store starts from a file already marked stored. A higher count of operations
    // shows that it writes all the same, and equal bytes show that storing again changes nothing.
    const long operations = rig.disk.operations;

    EXPECT_EQ(command(&commands::store_file), MenuReturn::prompt);
    EXPECT_EQ(s.areas.message_showing, 8);
    EXPECT_GT(rig.disk.operations, operations) << "written again";
    EXPECT_EQ(rig.disk.bytes("A:CLUB"), once);
}

TEST_F(FileCommandsTest, AFailedStoreKeepsTheFileChanged) {
    s.names.file_state = FILE_CHANGED;
    rig.disk.fail_always(platform::ERR_DISK_FULL);
    EXPECT_EQ(command(&commands::store_file), MenuReturn::prompt);
    rig.disk.fail_always(0);
    EXPECT_EQ(trimmed(message_row(20)), "DISK F-U-L-L");
    EXPECT_EQ(s.names.file_state, FILE_CHANGED);
    EXPECT_EQ(s.names.entry_count, 2);
}

// ---- C

TEST_F(FileCommandsTest, CreateStartsTheEditorOnABlankFormOfANewFile) {
    // With no keys the command stops at the prompt. The next call, with a name typed, gets past it
    // and waits on the blank form instead, so both stops return an empty result and are told apart
    // by the screen.
    EXPECT_EQ(command(&commands::create_file), std::nullopt);
    keys().keys.clear();
    // Nothing typed yet: the prompt.
    EXPECT_EQ(rig.console.text_at(23, 50, 8), "NAME FOR");
    EXPECT_EQ(rig.console.text_at(24, 50, 12), "NEW FILE: A:");
    EXPECT_EQ(rig.console.cursor_col(), 62);

    keys().type("NEWLIST").enter();
    EXPECT_EQ(command(&commands::create_file), std::nullopt);
    EXPECT_TRUE(rig.disk.has("A:NEWLIST"));
    EXPECT_EQ(s.names.file_name, "A:NEWLIST");
    EXPECT_EQ(s.editor.add_mode, 1);
    EXPECT_EQ(s.names.file_state, FILE_STORED);
    EXPECT_EQ(s.names.name_count, 0);
    EXPECT_EQ(form_name(), std::string(30, ' '));
    // Row 8 is the row of the name, the first field of the form, so typing can start there at
    // once.
    EXPECT_EQ(rig.console.cursor_row(), 8);
    EXPECT_EQ(s.areas.multi_use_showing, 0);
}

TEST_F(FileCommandsTest, CreateWithTheNameOfAnExistingFileAsksAgain) {
    keys().type("club").enter();
    EXPECT_EQ(command(&commands::create_file), std::nullopt);
    EXPECT_EQ(rig.console.text_at(20, 13, 21), "FILENAME ALREADY USED");
    EXPECT_EQ(rig.sound.tones, ERROR_BEEP);
    EXPECT_EQ(rig.console.text_at(24, 50, 14), "NEW FILE: A:  ") << "the typed text replaced by the drive";
    EXPECT_EQ(rig.disk.bytes("A:CLUB"), club_bytes);
}

TEST_F(FileCommandsTest, CreateRefusesNamesTheDiskRefuses) {
    rig.disk.drives = "ABCD";
    struct Case {
        const char* typed;
        int message;
    };
    // The first two names contain a path separator and are refused as names. In the third the
    // Backspaces remove the offered drive, and E: is not among the drives A to D set above, which
    // gives message 63.
    for (const Case& c : {Case{"../X", 65}, Case{"A\\B", 65}, Case{"\b\bE:NEW", 63}}) {
        SCOPED_TRACE(c.typed);
        settle();
        keys().type(c.typed).enter();
        EXPECT_EQ(command(&commands::create_file), MenuReturn::prompt);
        EXPECT_EQ(s.areas.message_showing, c.message);
        EXPECT_EQ(s.names.file_state, NO_FILE);
    }
}

TEST_F(FileCommandsTest, CreateNeverStartsOverAFileItCouldNotTest) {
    // The first disk operation of the command is its test whether the name is in use. A failed
    // test must not be taken as "free", or the file would be started over the existing CLUB.
    rig.disk.fail_after(0, platform::ERR_MEDIA);
    keys().type("CLUB").enter();
    EXPECT_EQ(command(&commands::create_file), MenuReturn::prompt);
    EXPECT_EQ(s.areas.message_showing, 64);
    EXPECT_EQ(s.names.file_state, NO_FILE);
    EXPECT_EQ(rig.disk.bytes("A:CLUB"), club_bytes);
}

// A test that wrongly finds the name free (the disk answers "not found"
// for a file that is there) still never starts a new file over its records.
TEST_F(FileCommandsTest, CreateNeverStartsOverAFileThatHoldsRecords) {
    // Only the first answer of the disk is wrong here, so the command goes on as if the name were
    // free and must notice the existing records at a later step, before it writes.
    rig.disk.fail_after(0, platform::ERR_FILE_NOT_FOUND);
    keys().type("CLUB").enter();
    EXPECT_EQ(command(&commands::create_file), MenuReturn::prompt);
    EXPECT_EQ(s.areas.message_showing, 66);  // 'NEW' NAME ALREADY ON DISK
    EXPECT_EQ(s.names.file_state, NO_FILE);
    EXPECT_EQ(rig.disk.bytes("A:CLUB"), club_bytes);
}

TEST_F(FileCommandsTest, ANewFileLeftAtOnceIsEmptyAndNotANameFileUntilStored) {
    keys().type("EMPTY").enter().fkey(6);
    EXPECT_EQ(command(&commands::create_file), MenuReturn::redraw);
    // Creating makes a file of no bytes; the index record is first written by a store. That is why
    // retrieving EMPTY gives message 70, while EMPTY2, stored once, loads with no names.
    EXPECT_EQ(rig.disk.bytes("A:EMPTY"), "");

    keys().type("EMPTY").enter();
    command(&commands::retrieve_file);
    EXPECT_EQ(s.areas.message_showing, 70);

    keys().type("EMPTY2").enter().fkey(6);
    command(&commands::create_file);
    command(&commands::store_file);
    EXPECT_EQ(rig.disk.bytes("A:EMPTY2").size(), 256u) << "one index record";
    keys().type("EMPTY2").enter();
    command(&commands::retrieve_file);
    EXPECT_EQ(s.areas.message_showing, 4);
    EXPECT_EQ(s.names.entry_count, 0);
}

TEST_F(FileCommandsTest, CreateOnAnIndexWithoutRoomComesBackWithTheMessage) {
    // With no memory left the index of the new file has no room, so the command must return to the
    // menu with message 76 and not open the editor.
    rig.memory.free_bytes = 0;
    keys().type("NOROOM").enter();
    EXPECT_EQ(command(&commands::create_file), MenuReturn::prompt);
    EXPECT_EQ(s.areas.message_showing, 76);
    EXPECT_EQ(s.areas.multi_use_showing, 1) << "the command list is back";
}

TEST_F(FileCommandsTest, AFileWhoseNamesAreAllDeletedOpensOnABlankForm) {
    // Each F3 and "y" deletes the name on the form, and after the second none is left. The file is
    // then stored and loaded again, so the later checks depend on what reached the disk and not on
    // the index in memory.
    keys().fkey(3).type("y").fkey(3).type("y").fkey(6);
    EXPECT_EQ(command(&commands::edit_file), MenuReturn::redraw);
    EXPECT_EQ(s.names.name_count, 0);
    command(&commands::store_file);
    keys().type("CLUB").enter();
    command(&commands::retrieve_file);
    ASSERT_EQ(s.areas.message_showing, 4);

    EXPECT_EQ(command(&commands::edit_file), std::nullopt);
    EXPECT_EQ(form_name(), std::string(30, ' ')) << "no deleted record is shown";
    EXPECT_EQ(s.editor.add_mode, 1);
    EXPECT_EQ(s.names.name_count, 0);
}

// ---- a list kept across runs

TEST_F(FileCommandsTest, CreateTypeStoreRetrieveAndEditAgain) {
    // Keys for the whole session are queued at once: the file name, nine fields for Zoe Young,
    // each ended with Enter, then a second name. The bare Enters skip two fields of Al Brown, so
    // Hull lands in the fourth, on row 11.
    keys().type("KEEP").enter();
    keys().type("Zoe Young").enter().type("5 Oak Ave").enter().type("Flat 2").enter().type("York YO1 7HH");
    keys().enter().type("Dear Zoe").enter().type("555 0101").enter().type("choir").enter().type("bass");
    keys().enter().type("9").enter();
    keys().type("Al Brown").enter().enter().enter().type("Hull HU1 1AA").fkey(6);
    EXPECT_EQ(command(&commands::create_file), MenuReturn::redraw);
    EXPECT_EQ(command(&commands::store_file), MenuReturn::prompt);
    EXPECT_EQ(s.areas.message_showing, 8);

    TestRig again;  // a new run on the same disk
    again.disk.files = rig.disk.files;
    Session& t = again.session;
    again.keyboard.type("KEEP").enter();
    EXPECT_EQ(commands::retrieve_file(t), MenuReturn::prompt);
    EXPECT_EQ(t.areas.message_showing, 4);
    // This rig is not the fixture's own, so the test itself catches ScriptEnd, which is thrown
    // when the editor wants a key and none is left. The form stays on the console and can be read.
    try {
        commands::edit_file(t);
    } catch (const ScriptEnd&) {
    }
    // Al Brown was typed last but comes first, as Brown sorts before Young; one PgDn then leads to
    // Zoe Young.
    EXPECT_EQ(again.console.text_at(8, 14, 30), padded("Al Brown", 30));
    EXPECT_EQ(again.console.text_at(11, 14, 30), padded("Hull HU1 1AA", 30));
    again.keyboard.scan(platform::SCAN_PGDN);
    try {
        commands::edit_file(t);
    } catch (const ScriptEnd&) {
    }
    const std::vector<std::string> zoe = {"Zoe Young", "5 Oak Ave", "Flat 2", "York YO1 7HH", "Dear Zoe",
                                          "555 0101", "choir", "bass"};
    // Field f stands on row f + 7, so fields 1 to 8 are on rows 8 to 15, and its text is at index
    // f - 1. The ninth field follows on row 16 and is checked apart, over five columns.
    for (int f = 1; f <= 8; ++f) EXPECT_EQ(again.console.text_at(f + 7, 14, 30), padded(zoe[static_cast<std::size_t>(f - 1)], 30));
    EXPECT_EQ(again.console.text_at(16, 14, 5), "9    ");
}

}  // namespace
}  // namespace kva::test
