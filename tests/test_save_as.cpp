// Save as (Ctrl+Shift+S): the image written to the file the selector names, by the save F5 makes,
// and that file edited from then on; a file that is there is replaced only after Enter says yes;
// a cancel, an Escape on the question or a failed save leave the editor on the file it had.
#include <allegro.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "editors/editors.h"
#include "files/image_file.h"
#include "files/read_file.h"
#include "rom/rom.h"
#include "tests/checks.h"
#include "tests/harness.h"
#include "tests/temp_tree.h"

namespace {

using Bytes = std::vector<unsigned char>;

class SaveAs : public FreshEditor {
protected:
    InTempFolder folder{"brimox-save-as"};
    Bytes loaded;
    void SetUp() override
    {
        FreshEditor::SetUp();
        loaded.assign(doc().image(), doc().image() + ROM_FILE_SIZE);
        put("megaman2.nes", loaded);
        ASSERT_EQ(read_image_bytes("megaman2.nes", loaded.data(), ROM_FILE_SIZE, &doc().identity), READ_OK);
        script_key(KEY_INSERT);   // an edit: a new object
        run_main_loop();
        ASSERT_TRUE(doc().differs_from_file());
    }
    static void put(const char *path, const Bytes &bytes)
    {
        FILE *f = fopen(path, "wb");
        ASSERT_NE(f, nullptr) << path;
        ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        fclose(f);
    }
    static Bytes read(const char *path)
    {
        Bytes b;
        std::string error;
        read_whole_file(path, b, 1 << 20, error);
        return b;
    }
    Bytes image() const { return Bytes(doc().image(), doc().image() + ROM_FILE_SIZE); }
    // Ctrl+Shift+S with the selector choosing name (null: cancelled).
    static void save_as_to(const char *name)
    {
        choose_file_next(name);
        script_key_down(KEY_LCONTROL);
        script_key_down(KEY_LSHIFT);
        script_key(KEY_S);
        script_key_up(KEY_LSHIFT);
        script_key_up(KEY_LCONTROL);
        script_nothing(2);
        run_main_loop();
    }
    static void press_key(int k)
    {
        script_key(k);
        script_nothing(2);
        run_main_loop();
    }
    static std::string top() { return top_mode(session()).mode->name; }
};

TEST_F(SaveAs, ANewNameIsWrittenAndEditedFromThenOnAndFileStaysAsItWas)
{
    save_as_to("copy.nes");
    EXPECT_TRUE(read(("copy.nes")) == image());
    EXPECT_TRUE(read("megaman2.nes") == loaded) << "FILE is left as it was";
    EXPECT_EQ(doc().path, "copy.nes");
    EXPECT_FALSE(doc().differs_from_file());
    press_key(KEY_ENTER);   // the save's message
    EXPECT_EQ(std::string(window_title()).compare(0, 18, "brimox - copy.nes "), 0) << window_title();
    // The next F5 writes the new file, and checks it as the file loaded.
    press_key(KEY_INSERT);
    press_key(KEY_F5);
    EXPECT_TRUE(read("copy.nes") == image());
    EXPECT_TRUE(read("megaman2.nes") == loaded);
}

TEST_F(SaveAs, AFileThereIsReplacedOnlyAfterEnterAndKeptAsARestorePoint)
{
    Bytes other(ROM_FILE_SIZE, 0x5A);
    put("other.nes", other);
    save_as_to("other.nes");
    EXPECT_EQ(top(), "save as") << "a question, not a save";
    press_key(KEY_ESC);
    EXPECT_TRUE(read("other.nes") == other);
    EXPECT_EQ(doc().path, "megaman2.nes");
    EXPECT_TRUE(doc().differs_from_file());

    save_as_to("other.nes");
    press_key(KEY_ENTER);
    EXPECT_TRUE(read("other.nes") == image());
    EXPECT_EQ(doc().path, "other.nes");
    const std::vector<std::string> points = names_in("other.nes.bak");
    ASSERT_EQ(points.size(), 1u);
    EXPECT_TRUE(read(("other.nes.bak/" + points[0]).c_str()) == other);
}

TEST_F(SaveAs, AReadOnlyFileCanBeSavedUnderAnotherName)
{
    ASSERT_EQ(chmod("megaman2.nes", 0444), 0);
    press_key(KEY_F5);
    EXPECT_TRUE(read("megaman2.nes") == loaded) << "F5 refuses a write-protected file";
    press_key(KEY_ENTER);
    save_as_to("mine.nes");
    EXPECT_TRUE(read("mine.nes") == image());
    EXPECT_EQ(doc().path, "mine.nes");
}

TEST_F(SaveAs, ACancelOrAFailedSaveLeavesTheFileItHad)
{
    save_as_to(nullptr);
    EXPECT_EQ(top(), "main display");
    EXPECT_EQ(doc().path, "megaman2.nes");
    save_as_to("no-such-folder/x.nes");
    EXPECT_EQ(doc().path, "megaman2.nes");
    EXPECT_TRUE(doc().differs_from_file());
    EXPECT_NE(access("no-such-folder", F_OK), 0);
    press_key(KEY_ENTER);
    // The same file by its own name is F5.
    save_as_to("megaman2.nes");
    EXPECT_EQ(doc().path, "megaman2.nes");
    EXPECT_TRUE(read("megaman2.nes") == image());
}

} // namespace
