// The quit paths in-process: Escape and the close button end the session at once and never write
// FILE; with unsaved edits they first write FILE.unsaved, and when that cannot be written the
// session goes on with a message that says why, Enter goes back to editing and Escape keeps the
// edits in the state folder instead. A quit signal cannot ask: FILE.unsaved, else the state folder.
#include <allegro.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "editors/editors.h"
#include "editors/palette_editor.h"
#include "files/image_file.h"
#include "rom/rom.h"
#include "tests/checks.h"
#include "tests/harness.h"
#include "tests/temp_tree.h"
#include "tests/test_files_helpers.h"

namespace {

// A relative name, so it means the file in whichever temporary folder is current; a loop case that
// enters a folder of its own gets a fresh one.
const char *const UNSAVED = "megaman2.nes.unsaved";

// Every test in a folder of its own, which is also $XDG_STATE_HOME (its brimox/ folder is made
// only when something is kept there), with no quit flag left from before.
class QuitPaths : public FreshEditor {
protected:
    // Members are built before SetUp() runs, so getcwd() there already gives this folder.
    InTempFolder folder{"brimox-quit"};
    std::string state;
    std::string old_state;
    bool had_state = false;

    // The state path is made absolute here: cases that move into a folder of their own later still
    // look for kept edits in this one place.
    void SetUp() override
    {
        clear_quit_flags();
        FreshEditor::SetUp();
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        state = std::string(cwd) + "/state";
        // Copied into a string, as the setenv() below may change or free what getenv() returned.
        // had_state tells a variable that was unset from one that was set but empty.
        if (const char *s = getenv("XDG_STATE_HOME")) {
            had_state = true;
            old_state = s;
        }
        setenv("XDG_STATE_HOME", state.c_str(), 1);
    }
    void TearDown() override
    {
        hold_image_file("");   // no hold of a file of this test's folder outlives it
        clear_quit_flags();
        // install_quit_handlers() in some tests changes what these signals do for the whole
        // process. The default comes back here, so that a later test or a Ctrl+C is not served by
        // a handler of a session that is over.
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            signal(sig, SIG_DFL);
        if (had_state)
            setenv("XDG_STATE_HOME", old_state.c_str(), 1);
        else
            unsetenv("XDG_STATE_HOME");
    }

    // The files kept in the state folder.
    std::vector<std::string> kept_in_state() const { return names_in(state + "/brimox"); }
    std::vector<unsigned char> state_file(const std::string &name) const
    {
        return file_bytes((state + "/brimox/" + name).c_str());
    }
};

// An edit through the loop: strip slot 1's metatile placed at cell 8.
void edit()
{
    // The right click on the strip picks the metatile, the left click on the view places it. The
    // ASSERT at the end leaves only this function: a caller goes on after it, with the failure
    // recorded.
    script_click(300, 34, BUTTON_RIGHT);
    script_click(40, 8, BUTTON_LEFT);
    script_nothing();
    run_main_loop();
    ASSERT_TRUE(doc().differs_from_file());
}

// The loop run over what is scripted and then a pass more; 1 when the session ended.
int run_passes()
{
    // The extra empty pass gives the loop a turn after the last scripted input, in which a quit
    // that this input asked for can be carried out.
    script_nothing();
    return run_main_loop();
}

int quit_by_escape()
{
    script_key(KEY_ESC);
    return run_passes();
}

int quit_by_close_button()
{
    // Called directly and not scripted: the request is already there when the loop starts, and the
    // one empty pass of run_passes() has to notice it.
    close_button_pressed();
    return run_passes();
}

// The three lines of the message over the view when FILE.unsaved cannot be written: centred on
// the display, as they are wider than the view.
void expect_unsaved_failed_message(int error)
{
    // The reason comes from strerror() with a full stop added, so a test names only the errno it
    // provokes: EISDIR gives "Is a directory.".
    const std::string reason = std::string(strerror(error)) + ".";
    const char *lines[] = {"ERROR: cannot write ...man2.nes.unsaved:", reason.c_str(),
                           "Enter: go on; Esc: keep them elsewhere"};
    // Characters are 8 pixels wide, so half a line is 4 pixels for each character. The first line
    // has 40 characters and starts at 160 - 160 = 0, filling all 320 pixels and covering the
    // strip; the last has 38 and starts at 8. The lines are 10 pixels apart from y = 120.
    for (int i = 0; i < 3; i++)
        expect_text(lines[i], 160 - 4 * static_cast<int>(strlen(lines[i])), 120 + 10 * i, 15, 48);
}

// The display's pixels, to compare with later.
std::vector<unsigned char> display_copy()
{
    // Rows follow each other without gaps, so pixel (x, y) is at DISPLAY_WIDTH * y + x;
    // area_as_before() relies on this layout.
    std::vector<unsigned char> p;
    for (int y = 0; y < DISPLAY_HEIGHT; y++)
        p.insert(p.end(), screen->line[y], screen->line[y] + DISPLAY_WIDTH);
    return p;
}

// The w x h area at (x, y) of the display as it is in `before`.
::testing::AssertionResult area_as_before(const std::vector<unsigned char> &before, int x, int y, int w, int h)
{
    // dx and dy count from the area's corner, while the copy is of the whole display. With the
    // area at (256, 0), dx = 3 and dy = 2 read index 320 * 2 + 256 + 3 = 899.
    return area_matches(screen, x, y, w, h,
                        [&](int dx, int dy) { return int(before[DISPLAY_WIDTH * (y + dy) + x + dx]); });
}

// ---- Escape and the close button ------------------------------------------------------------

TEST_F(QuitPaths, EscapeAndTheCloseButtonEndAtOnceAndKeepOnlyUnsavedEdits)
{
    // Each row names a way to quit and what is open at that moment. A row with in_editor also
    // needs edits, as the expected file is checked only in that branch.
    const struct {
        const char *name;
        int (*quit)();
        bool edits;
        bool in_editor;   // asked while the palette editor is open
    } cases[] = {
        {"Escape without edits", quit_by_escape, false, false},
        {"Escape with edits", quit_by_escape, true, false},
        {"close button without edits", quit_by_close_button, false, false},
        {"close button with edits", quit_by_close_button, true, false},
        {"close button in the palette editor", quit_by_close_button, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case, inside which only the quit can have made a file. The fixture's
        // state folder lies outside it, so names_in(".") must give FILE.unsaved alone or nothing.
        InTempFolder own("brimox-quit-case");
        start_editor_for_test();
        if (c.edits)
            edit();
        if (c.in_editor)
            press(KEY_F9);
        // Taken before the quit, so that the file is compared with what was being edited and not
        // with anything the quit may do to the image.
        const std::vector<unsigned char> image = image_copy();
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.quit(), 1) << "the session did not end";
        const std::string console = testing::internal::GetCapturedStdout();
        if (c.edits) {
            // The full list is compared, not just the one name: this also proves that FILE itself
            // was not written.
            EXPECT_EQ(names_in("."), std::vector<std::string>{UNSAVED});
            EXPECT_EQ(file_bytes(UNSAVED), image);
            EXPECT_EQ(console, "Unsaved edits kept in megaman2.nes.unsaved.\n");
        } else {
            EXPECT_TRUE(names_in(".").empty()) << "a file was written";
            EXPECT_EQ(console, "");
        }
        EXPECT_TRUE(kept_in_state().empty());
        EXPECT_EQ(quit_flag(), 0) << "the close button's flag outlived its quit";
    }
}

// Unsaved means that the bytes differ from the file, not that something was done. Two placements
// that cancel out leave nothing to keep, even though both went through the editor.
TEST_F(QuitPaths, EditsSetBackByHandAreNoUnsavedEdits)
{
    // The byte behind the cell that edit() clicks on. It is read before the edit, so that the same
    // value can be placed again.
    const uint32_t cell = level_table[0].layout_offset + 8;
    const unsigned char was = doc().byte(cell);
    edit();
    // Set directly instead of picked from the strip, since the old metatile need not be in a slot
    // that is showing.
    view().cur_metatile = was;
    script_click(40, 8, BUTTON_LEFT);
    ASSERT_EQ(run_passes(), 0);
    // Checks the set-up: if the second click had missed the cell, the quit below would write
    // FILE.unsaved for a good reason.
    ASSERT_EQ(doc().byte(cell), was);
    EXPECT_EQ(quit_by_escape(), 1);
    EXPECT_TRUE(names_in(".").empty());
}

// ---- FILE.unsaved cannot be written ---------------------------------------------------------

TEST_F(QuitPaths, WhenFileUnsavedCannotBeWrittenEnterGoesOnAndEscapeKeepsTheEditsInTheStateFolder)
{
    // A folder cannot be opened for writing or replaced by a plain file, whoever runs the test;
    // missing write permission would not stop root. The error is EISDIR, which the message has to
    // show.
    ASSERT_EQ(mkdir(UNSAVED, 0755), 0);   // a folder in the way
    edit();
    const std::vector<unsigned char> image = image_copy();
    // Taken after edit(), which picks from the strip, so the only change to come there is the
    // message.
    const std::vector<unsigned char> shown = display_copy();

    EXPECT_EQ(quit_by_escape(), 0) << "the session ended with its edits nowhere";
    expect_unsaved_failed_message(EISDIR);
    EXPECT_NE(top_mode(session()).mode, &main_mode);
    press(KEY_ENTER);
    ASSERT_EQ(top_mode(session()).mode, &main_mode);
    EXPECT_EQ(image_copy(), image);
    EXPECT_TRUE(doc().differs_from_file());
    EXPECT_TRUE(undo_available(doc())) << "the edits are no longer in reach of undo";
    // Only the 64 columns right of the view are compared. The message's first line is as wide as
    // the display and so runs over them, and closing it has to put them back.
    EXPECT_TRUE(area_as_before(shown, 256, 0, 64, DISPLAY_HEIGHT)) << "the message stayed over the strip";
    EXPECT_TRUE(kept_in_state().empty());

    // Editing goes on; the next Escape asks again, and Escape on the message keeps the edits.
    press(KEY_PGUP);
    // The key reached the main mode, so Enter really gave the input back to it.
    EXPECT_EQ(view().cur_screen, 1);
    EXPECT_EQ(quit_by_escape(), 0);
    expect_unsaved_failed_message(EISDIR);
    testing::internal::CaptureStdout();
    // The same key has two meanings here: the Escape before it asked to quit and brought up the
    // message, this one answers the message and ends the session.
    EXPECT_EQ(quit_by_escape(), 1);
    const std::string console = testing::internal::GetCapturedStdout();
    const std::vector<std::string> kept = kept_in_state();
    ASSERT_EQ(kept.size(), 1u);
    // rfind() with position 0 tries only the start of the name, so a result of 0 means that the
    // name begins with this text.
    EXPECT_EQ(kept[0].rfind("megaman2.nes-", 0), 0u) << kept[0];
    // NAME-YYYYMMDD-HHMMSS.nes
    EXPECT_EQ(kept[0].size(), strlen("megaman2.nes-20261225-180336.nes")) << kept[0];
    EXPECT_EQ(kept[0].substr(kept[0].size() - 4), ".nes") << kept[0];
    EXPECT_EQ(state_file(kept[0]), image);
    struct stat st;
    ASSERT_EQ(stat((state + "/brimox/" + kept[0]).c_str(), &st), 0);
    // The mask drops the file type bits from st_mode and leaves the permissions: read and write
    // for the owner, nothing for group and others.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the kept edits are readable by others";
    EXPECT_EQ(console, "Unsaved edits kept in " + state + "/brimox/" + kept[0] + ".\n");
    // The folder in the way is still there and the state folder has been made beside it;
    // megaman2.nes is missing from the list, as it must be.
    EXPECT_EQ(names_in("."), (std::vector<std::string>{UNSAVED, "state"})) << "FILE was written";
}

TEST_F(QuitPaths, TheEscapeThatAskedToQuitIsNoAnswerToTheMessage)
{
    ASSERT_EQ(mkdir(UNSAVED, 0755), 0);
    edit();
    // Key down and key up are scripted apart, unlike in quit_by_escape(), so that the message
    // opens between them with the key still held. Only a press that begins after the message shows
    // may answer it.
    script_key_down(KEY_ESC);
    script_nothing(5);   // Escape still held while the message shows
    script_key_up(KEY_ESC);
    EXPECT_EQ(run_passes(), 0);
    expect_unsaved_failed_message(EISDIR);
    EXPECT_TRUE(kept_in_state().empty()) << "the held Escape answered the message";
    EXPECT_EQ(quit_by_escape(), 1) << "a new press of Escape on the message ends the session";
    EXPECT_EQ(kept_in_state().size(), 1u);
}

TEST_F(QuitPaths, TheCloseButtonOnTheMessageDoesWhatEscapeDoesThere)
{
    ASSERT_EQ(mkdir(UNSAVED, 0755), 0);
    edit();
    const std::vector<unsigned char> image = image_copy();
    EXPECT_EQ(quit_by_close_button(), 0);
    expect_unsaved_failed_message(EISDIR);
    // The first close request has been used up by showing the message. The second must be taken as
    // a new one and go the way of Escape, into the state folder.
    EXPECT_EQ(quit_by_close_button(), 1);
    const std::vector<std::string> kept = kept_in_state();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(state_file(kept[0]), image);
}

TEST_F(QuitPaths, EnterOnTheMessageOverAnEditorGoesBackToTheEditorAsItWas)
{
    ASSERT_EQ(mkdir(UNSAVED, 0755), 0);
    edit();
    press(KEY_F9);
    // Taken with the palette editor open, so the comparison after Enter is of the editor over the
    // main view, across the whole display.
    const std::vector<unsigned char> shown = display_copy();
    EXPECT_EQ(quit_by_close_button(), 0);
    expect_unsaved_failed_message(EISDIR);
    press(KEY_ENTER);
    EXPECT_EQ(top_mode(session()).mode, &palette_mode);
    EXPECT_TRUE(area_as_before(shown, 0, 0, DISPLAY_WIDTH, DISPLAY_HEIGHT)) << "the palette editor is not shown";
    // It draws as before: LOCK on and off again is its label on the window's text background.
    for (int i = 0; i < 2; i++) {
        // Two clicks bring LOCK back to where it was, so its pixels must match the old ones. Each
        // click has its own passes, so both states get drawn. The point (100, 185) lies in the
        // label, which covers x 65 to 128.
        script_click(100, 185, BUTTON_LEFT);
        run_passes();
    }
    EXPECT_TRUE(area_as_before(shown, 65, 185, 64, 8)) << "the LOCK label after the message";
}

// The close button while F5's message shows, after a save that found the file changed on disk and
// could not write FILE.unsaved either: the quit's message comes over the save's, and closing both
// leaves the display as it was before F5.
TEST_F(QuitPaths, AQuitMessageOverTheSaveMessageLeavesNothingBehindWhenBothClose)
{
    // A real FILE is needed for a moment, only so that the document can take the identity of a
    // file on disk.
    FILE *f = fopen(ROM_FILE_NAME, "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(doc().image(), 1, ROM_FILE_SIZE, f), static_cast<size_t>(ROM_FILE_SIZE));
    fclose(f);
    std::vector<unsigned char> loaded(ROM_FILE_SIZE);
    // The bytes go to a buffer that is not used again; what counts is doc().identity, filled in on
    // the way. Once the file is unlinked, that identity matches nothing on disk and F5 finds FILE
    // changed.
    ASSERT_EQ(read_image_bytes(ROM_FILE_NAME, loaded.data(), ROM_FILE_SIZE, &doc().identity), READ_OK);
    ASSERT_EQ(unlink(ROM_FILE_NAME), 0);   // another program took the file away
    ASSERT_EQ(mkdir(UNSAVED, 0755), 0);
    edit();
    const std::vector<unsigned char> shown = display_copy();
    // F5's message stays open, and the close button is pressed on top of it. With FILE.unsaved
    // blocked, the quit has to put up a message of its own.
    press(KEY_F5);
    EXPECT_EQ(quit_by_close_button(), 0);
    expect_unsaved_failed_message(EISDIR);
    // One Enter for each message, the upper one first: the quit's, then the save's. What each put
    // back must add up to the display before F5.
    press(KEY_ENTER);
    press(KEY_ENTER);
    EXPECT_EQ(top_mode(session()).mode, &main_mode);
    EXPECT_TRUE(area_as_before(shown, 256, 0, 64, DISPLAY_HEIGHT)) << "a message stayed over the strip";
}

// ---- Quit signals ---------------------------------------------------------------------------

TEST_F(QuitPaths, AQuitSignalKeepsTheEditsInFileUnsavedElseInTheStateFolderAndEnds)
{
    // The three outcomes of a signal: nothing to keep, FILE.unsaved written, or the state folder
    // in its place. No case expects a message, as there is nobody to answer it.
    const struct {
        const char *name;
        bool edits;
        bool unsaved_blocked;   // a folder at FILE.unsaved
    } cases[] = {
        {"no edits", false, false},
        {"edits", true, false},
        {"edits, FILE.unsaved cannot be written", true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        InTempFolder own("brimox-quit-signal");
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        const std::string own_state = std::string(cwd) + "/state";
        // Each case gets its own state folder, in its own temporary folder. TearDown() sets the
        // variable back to its value from before the test, so the loop does not have to.
        setenv("XDG_STATE_HOME", own_state.c_str(), 1);
        start_editor_for_test();
        // A flag left from the case before would end the loop that edit() runs, before its clicks
        // are through. The handlers are installed after the start, on the session that
        // start_editor_for_test() set up.
        clear_quit_flags();
        install_quit_handlers(session());
        if (c.unsaved_blocked) {
            ASSERT_EQ(mkdir(UNSAVED, 0755), 0);
        }
        if (c.edits)
            edit();
        const std::vector<unsigned char> image = image_copy();
        // raise() returns only after the handler has run, so the flag can be checked on the next
        // line. The handler only leaves the flag; the edits are written by the loop in
        // run_passes().
        ASSERT_EQ(raise(SIGTERM), 0);
        EXPECT_EQ(quit_flag(), 2);
        testing::internal::CaptureStdout();
        EXPECT_EQ(run_passes(), 1) << "the session did not end";
        const std::string console = testing::internal::GetCapturedStdout();
        const std::vector<std::string> kept = names_in(own_state + "/brimox");
        if (!c.edits) {
            EXPECT_TRUE(names_in(".").empty());
            EXPECT_EQ(console, "");
        } else if (!c.unsaved_blocked) {
            EXPECT_EQ(file_bytes(UNSAVED), image);
            EXPECT_TRUE(kept.empty());
            EXPECT_EQ(console, "Unsaved edits kept in megaman2.nes.unsaved.\n");
        } else {
            ASSERT_EQ(kept.size(), 1u);
            EXPECT_EQ(file_bytes((own_state + "/brimox/" + kept[0]).c_str()), image);
            // The text in brackets says why the edits are not in the usual place; it must be
            // missing when FILE.unsaved was written.
            EXPECT_EQ(console, "Unsaved edits kept in " + own_state + "/brimox/" + kept[0] +
                                   " (megaman2.nes.unsaved could not be written).\n");
        }
        clear_quit_flags();
    }
}

TEST_F(QuitPaths, WhenNeitherFileUnsavedNorTheStateFolderCanBeWrittenTheTemporaryFolderKeepsTheEdits)
{
    ASSERT_EQ(mkdir(UNSAVED, 0755), 0);
    // A plain file where the state folder should be: no brimox/ folder can be made below it, and
    // the attempt fails with ENOTDIR.
    FILE *f = fopen("state-file", "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    const std::string here = cwd;
    EnvVar xdg("XDG_STATE_HOME", (here + "/state-file").c_str());
    // Without HOME there is no default state folder under it that could take the edits after all.
    EnvVar home("HOME", nullptr);
    ASSERT_EQ(mkdir("tmp", 0755), 0);
    // The same blocked FILE.unsaved and state folder serve both cases; only TMPDIR changes. The
    // second case points it at the plain file, so that the last place fails as well.
    const struct {
        const char *name;
        std::string tmpdir;
        bool kept;
    } cases[] = {
        {"a temporary folder", here + "/tmp", true},
        {"none: TMPDIR a plain file", here + "/state-file", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EnvVar tmpdir("TMPDIR", c.tmpdir.c_str());
        start_editor_for_test();
        clear_quit_flags();
        install_quit_handlers(session());
        edit();
        const std::vector<unsigned char> image = image_copy();
        ASSERT_EQ(raise(SIGTERM), 0);
        testing::internal::CaptureStdout();
        EXPECT_EQ(run_passes(), 1) << "the session did not end";
        const std::string console = testing::internal::GetCapturedStdout();
        // The session ends either way. This flag is what tells a quit that kept the edits from one
        // that lost them.
        EXPECT_EQ(unsaved_edits_lost(), !c.kept);
        if (c.kept) {
            const std::vector<std::string> kept = names_in("tmp");
            ASSERT_EQ(kept.size(), 1u);
            // brimox-NAME-YYYYMMDD-HHMMSS-PID.nes
            const std::string tail = "-" + std::to_string(getpid()) + ".nes";
            EXPECT_EQ(kept[0].rfind("brimox-megaman2.nes-", 0), 0u) << kept[0];
            // The process number varies in length, so it is counted through tail. With process
            // 4242 the tail "-4242.nes" has 9 characters and the name 35 + 9 = 44.
            EXPECT_EQ(kept[0].size(), strlen("brimox-megaman2.nes-20270103-141800") + tail.size()) << kept[0];
            EXPECT_EQ(kept[0].substr(kept[0].size() - tail.size()), tail) << kept[0];
            EXPECT_EQ(file_bytes(("tmp/" + kept[0]).c_str()), image);
            struct stat st;
            ASSERT_EQ(stat(("tmp/" + kept[0]).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            EXPECT_EQ(console, "Unsaved edits kept in " + c.tmpdir + "/" + kept[0] +
                                   " (megaman2.nes.unsaved and the state folder could not be written).\n");
        } else {
            // The places are named in the order they were tried, each with its own reason: EISDIR
            // for the folder in the way, ENOTDIR for the two paths that need the plain file to be
            // a folder.
            EXPECT_EQ(console, "Unsaved edits are lost: megaman2.nes.unsaved: Is a directory; the state folder: Not a "
                               "directory; " + c.tmpdir + ": Not a directory.\n");
        }
        clear_quit_flags();
    }
}

TEST_F(QuitPaths, TheQuitNamesThePointThatEarlierKeptEditsWentTo)
{
    // A full-size file of one repeated byte, easy to tell from the edited image: it shows that the
    // older edits were moved aside whole and not overwritten.
    const std::vector<unsigned char> earlier(ROM_FILE_SIZE, 0x42);
    FILE *f = fopen(UNSAVED, "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(earlier.data(), 1, earlier.size(), f), earlier.size());
    fclose(f);
    edit();
    testing::internal::CaptureStdout();
    EXPECT_EQ(quit_by_escape(), 1);
    const std::string console = testing::internal::GetCapturedStdout();
    const std::vector<std::string> points = names_in("megaman2.nes.bak");
    ASSERT_EQ(points.size(), 1u);
    // "-unsaved.nes" is 12 characters long; the part before it holds the time and is not checked.
    EXPECT_EQ(points[0].substr(points[0].size() - 12), "-unsaved.nes") << points[0];
    EXPECT_EQ(file_bytes(("megaman2.nes.bak/" + points[0]).c_str()), earlier);
    EXPECT_EQ(console, "Unsaved edits kept in megaman2.nes.unsaved.\nThe unsaved edits it held before are in "
                       "megaman2.nes.bak/" + points[0] + ".\n");
}

// ---- What a start finds beside FILE ---------------------------------------------------------

void write_bytes(const char *path, const std::vector<unsigned char> &bytes)
{
    FILE *f = fopen(path, "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    // fclose() is checked too, since buffered bytes may reach the disk only there and a full disk
    // would show up then.
    ASSERT_EQ(fclose(f), 0);
}

// FILE on disk as the image in memory, and FILE.unsaved with kept edits: one placement more.
std::vector<unsigned char> start_with_kept_edits()
{
    const std::vector<unsigned char> loaded = image_copy();
    write_bytes(ROM_FILE_NAME, loaded);
    std::vector<unsigned char> kept = loaded;
    // The XOR changes the byte whatever it held, 0x20 to 0x21 for example. Layout offsets count
    // from the end of the header, so a file offset needs ROM_HEADER_SIZE added. The second byte
    // lies far from the first, so a single undo step has to cover both.
    kept[ROM_HEADER_SIZE + level_table[0].layout_offset + 9] ^= 0x01;
    kept[ROM_HEADER_SIZE + 0x30000] ^= 0x80;
    write_bytes(UNSAVED, kept);
    return kept;
}

// The start of a session on FILE as it is on disk: what it finds beside it, said over the view.
void start_on_file()
{
    // Read once just for the size: a FILE that was not written properly fails here and not in the
    // middle of the start.
    std::vector<unsigned char> bytes = file_bytes(ROM_FILE_NAME);
    ASSERT_EQ(bytes.size(), static_cast<size_t>(ROM_FILE_SIZE));
    ASSERT_EQ(read_image_bytes(ROM_FILE_NAME, doc().fill(), ROM_FILE_SIZE, &doc().identity), READ_OK);
    // The image just read becomes the state that edits are compared with; differs_from_file() is
    // false from here until something changes.
    doc().mark_saved();
    // What the search prints is caught and dropped, so tests using this helper see only the
    // window. Looking comes first, as show_start_findings() works from its result.
    testing::internal::CaptureStdout();
    const StartFindings f = look_beside_file(session());
    testing::internal::GetCapturedStdout();
    show_start_findings(session(), f);
}

TEST_F(QuitPaths, KeptEditsAreAnnouncedInTheWindowAndRRestoresThemAsOneUndoStep)
{
    const std::vector<unsigned char> loaded = image_copy();
    const std::vector<unsigned char> kept = start_with_kept_edits();
    struct stat st;
    // The message gives the time of the kept file, so it is read before the start, which may move
    // or remove that file.
    ASSERT_EQ(stat(UNSAVED, &st), 0);
    start_on_file();
    ASSERT_EQ(top_mode(session()).mode, &kept_edits_mode);
    struct tm tm;
    localtime_r(&st.st_mtime, &tm);
    char when[40];
    // The fixed words are part of the format, so one call makes the whole line: 17 characters and
    // 16 of date and time, 33 in all, which fits the 40 with the closing null.
    strftime(when, sizeof when, "Unsaved edits of %Y-%m-%d %H:%M", &tm);
    const char *lines[] = {when, "are in megaman2.nes.unsaved.", "R: restore them.",
                           "Enter: keep them in megaman2.nes.bak/."};
    for (int i = 0; i < 4; i++)
        expect_text(lines[i], 160 - 4 * static_cast<int>(strlen(lines[i])), 120 + 10 * i, 15, 48);

    press(KEY_R);
    ASSERT_EQ(top_mode(session()).mode, &main_mode);
    EXPECT_EQ(image_copy(), kept);
    // Restoring changes only the image in memory. FILE is still the old one until F5, so the
    // restored edits count as unsaved.
    EXPECT_TRUE(doc().differs_from_file());
    press_ctrl(KEY_Z);
    EXPECT_EQ(image_copy(), loaded) << "one Ctrl+Z does not take the kept edits back";
    press_ctrl(KEY_Y);
    EXPECT_EQ(image_copy(), kept);
    press(KEY_F5);
    press(KEY_ENTER);
    EXPECT_EQ(file_bytes(ROM_FILE_NAME), kept);
    EXPECT_EQ(names_in("."), (std::vector<std::string>{"megaman2.nes", "megaman2.nes.bak"}))
        << "FILE.unsaved stays once its edits are saved";
}

TEST_F(QuitPaths, EnterOrEscapeKeepsTheKeptEditsInARestorePointAndTheMessageDoesNotComeBack)
{
    // Escape is the key that quits elsewhere; on this message it must do the same as Enter and
    // leave the session running.
    for (const int key : {KEY_ENTER, KEY_ESC}) {
        SCOPED_TRACE(key == KEY_ENTER ? "Enter" : "Esc");
        InTempFolder own("brimox-kept");
        start_editor_for_test();
        const std::vector<unsigned char> loaded = image_copy();
        const std::vector<unsigned char> kept = start_with_kept_edits();
        start_on_file();
        ASSERT_EQ(top_mode(session()).mode, &kept_edits_mode);
        testing::internal::CaptureStdout();
        press(key);
        const std::string console = testing::internal::GetCapturedStdout();
        EXPECT_EQ(top_mode(session()).mode, &main_mode) << "the key quit or stayed on the message";
        EXPECT_EQ(image_copy(), loaded);
        EXPECT_FALSE(doc().differs_from_file());
        const std::vector<std::string> points = names_in("megaman2.nes.bak");
        ASSERT_EQ(points.size(), 1u);
        EXPECT_EQ(points[0].substr(points[0].size() - 12), "-unsaved.nes") << points[0];
        // The point holds the kept edits, while the image in memory is still FILE's: they were put
        // away, not applied.
        EXPECT_EQ(file_bytes(("megaman2.nes.bak/" + points[0]).c_str()), kept);
        EXPECT_EQ(console, "Unsaved edits of an earlier session kept in megaman2.nes.bak/" + points[0] + ".\n");
        EXPECT_EQ(names_in("."), (std::vector<std::string>{"megaman2.nes", "megaman2.nes.bak"}));
        // A second start on the same folder. FILE.unsaved is gone by now, so there is nothing to
        // announce, although the restore point is still there.
        start_on_file();
        EXPECT_EQ(top_mode(session()).mode, &main_mode) << "the message came back";
    }
}

TEST_F(QuitPaths, AFileUnsavedEqualToFileGoesWithoutAWord)
{
    write_bytes(ROM_FILE_NAME, image_copy());
    write_bytes(UNSAVED, image_copy());
    testing::internal::CaptureStdout();
    ASSERT_EQ(read_image_bytes(ROM_FILE_NAME, doc().fill(), ROM_FILE_SIZE, &doc().identity), READ_OK);
    const StartFindings f = look_beside_file(session());
    const std::string console = testing::internal::GetCapturedStdout();
    show_start_findings(session(), f);
    EXPECT_EQ(top_mode(session()).mode, &main_mode);
    EXPECT_EQ(console, "");
    // The copy held nothing that FILE lacks, so it is removed, and no restore point is made for it
    // either.
    EXPECT_EQ(names_in("."), std::vector<std::string>{"megaman2.nes"});
}

TEST_F(QuitPaths, AFileThatAnotherEditorHoldsIsNamedAndEnterGoesOn)
{
    write_bytes(ROM_FILE_NAME, image_copy());
    // Two pipes keep the processes in step: the child writes to ready once it has the hold, and
    // the parent closes go to let it end. No sleeping is needed.
    int go[2], ready[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(ready), 0);
    const pid_t other = fork();
    if (other == 0) {
        // The child must give up its own writing end of go, or its read() below would never see
        // the end of the pipe and the child would never leave.
        close(go[1]);
        close(ready[0]);
        hold_image_file(ROM_FILE_NAME);
        char c = 1;
        if (write(ready[1], &c, 1) != 1)
            _exit(1);
        // Waits for the end of the pipe, not for a byte: read() gives 0 once the parent has closed
        // its end, or has died.
        while (read(go[0], &c, 1) > 0) {
        }
        // _exit() leaves without running destructors or flushing output copied by fork(), so the
        // child neither cleans up the parent's temporary folder nor reports test results.
        _exit(0);
    }
    close(go[0]);
    // With this end closed in the parent, a child that dies early makes the read below return 0
    // and fail, where it would otherwise wait forever.
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    testing::internal::CaptureStdout();
    ASSERT_EQ(read_image_bytes(ROM_FILE_NAME, doc().fill(), ROM_FILE_SIZE, &doc().identity), READ_OK);
    const StartFindings f = look_beside_file(session());
    const std::string console = testing::internal::GetCapturedStdout();
    show_start_findings(session(), f);
    const std::string line = "megaman2.nes is open in brimox " + std::to_string(other) + ".";
    EXPECT_EQ(console, line + "\n");
    EXPECT_NE(top_mode(session()).mode, &main_mode);
    // With process 4242 the line has 36 characters, 288 pixels, which is more than the view's 256:
    // it is centred on 160 and starts at 160 - 144 = 16.
    const int centre = 8 * line.size() > 256 ? 160 : 128;   // wider than the view: the display's middle
    expect_text(line.c_str(), centre - 4 * static_cast<int>(line.size()), 100, 15, 48);
    press(KEY_ENTER);
    EXPECT_EQ(top_mode(session()).mode, &main_mode);
    // Closing the last writing end lets the child leave its loop, so this has to come before
    // waitpid(), which would otherwise wait without end.
    close(go[1]);
    waitpid(other, nullptr, 0);
}

} // namespace
