// imgverify: the verdict on each sector, and the whole program on the
// simulated bridge, checking the diskettes imgwrite makes: console bytes
// (CP866), exit code.
#include "src/imgverify/ImgVerify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>

#include "formats/ImageFiles.h"
#include "formats/SectorImage.h"
#include "formats/TrackScanner.h"
#include "lib/pc/FaultyFiles.h"
#include "lib/pc/PosixFiles.h"
#include "sim/Bridge.h"
#include "src/imgread/ImgRead.h"
#include "src/imgwrite/ImgWrite.h"
#include "tests/DiskFixtures.h"
#include "tests/ProgramRun.h"
#include "tests/ReaderConsole.h"

namespace {

using imgverify::Verdict;
using test::cp866;

// Each table row fixes three inputs of compareTrack() for one sector: its read status, the bytes
// read and the bytes of the image. The status decides first whether bytes may be compared at all,
// but an image sector of pure 0xBD overrides even that, as the row with stNotFound and
// Record::Fill shows.
TEST(Verdict, EachSectorAgainstItsRecord) {
    // How the bytes read relate to the image's sector: an untouched copy, a copy with one bit
    // flipped in byte 128, or 256 bytes of 0xBD.
    enum class Read { AsRecord, OneByteOff, Fill };
    // What the image holds in that sector. FillButOneByte is 0xBD but for a last byte of 0xBC, so
    // a fill check that stopped before byte 255 would take it for the fill and fail the last two
    // rows.
    enum class Record { Data, Fill, FillButOneByte };
    struct Case {
        const char* what;
        rwts::rStatus status;
        Read read;
        Record record;
        Verdict verdict;
    };
    const Case cases[] = {
        {"read intact, the same", rwts::stOk, Read::AsRecord, Record::Data, imgverify::vSame},
        {"read intact, one byte off", rwts::stOk, Read::OneByteOff, Record::Data,
         imgverify::vDiffers},
        {"read intact as 0xBD, the image has data", rwts::stOk, Read::Fill, Record::Data,
         imgverify::vDiffers},
        {"checksum error", rwts::stCRCInval, Read::Fill, Record::Data, imgverify::vUnreadable},
        {"not found", rwts::stNotFound, Read::Fill, Record::Data, imgverify::vUnreadable},
        {"wrong track", rwts::stTrackInval, Read::Fill, Record::Data, imgverify::vUnreadable},
        {"epilogue", rwts::stEpilInval, Read::Fill, Record::Data, imgverify::vUnreadable},
        // Not what the road brings (it fills what it did not read), but a
        // sector not read intact is never compared, whatever its bytes.
        {"not read, bytes that happen to match", rwts::stCRCInval, Read::AsRecord, Record::Data,
         imgverify::vUnreadable},
        {"image holds the fill, read as the fill", rwts::stOk, Read::Fill, Record::Fill,
         imgverify::vNotComparable},
        {"image holds the fill, other data read", rwts::stOk, Read::OneByteOff, Record::Fill,
         imgverify::vNotComparable},
        {"image holds the fill, not read", rwts::stNotFound, Read::Fill, Record::Fill,
         imgverify::vNotComparable},
        {"one byte is not the fill: compared", rwts::stOk, Read::AsRecord, Record::FillButOneByte,
         imgverify::vSame},
        {"one byte is not the fill, read as the fill", rwts::stOk, Read::Fill,
         Record::FillButOneByte, imgverify::vDiffers},
    };
    // Serves twice: its value before the increment picks the sector, its value after it seeds the
    // pattern. The first row thus gets sector 0 and seed 1, the thirteenth sector 12 and seed 13;
    // the remainder keeps the index within a track if rows are added.
    int n = 0;
    for (const auto& c : cases) {
        // The case in one sector, the other sectors read intact and the same,
        // so that a verdict leaking into its neighbours shows.
        const int s = n++ % 16;
        const auto pattern = test::patternImage(static_cast<uint32_t>(n), 1);
        reader::tBuf record;
        for (int i = 0; i < 16; ++i) std::copy_n(pattern.begin() + i * 256, 256, record[i].begin());
        if (c.record != Record::Data) record[s].fill(0xBD);
        if (c.record == Record::FillButOneByte) record[s][255] = 0xBC;
        // Copied only after the record has its final bytes, so AsRecord matches whatever the
        // record became. With a record of pure fill, OneByteOff yields 0xBD everywhere except a
        // 0xBC at byte 128.
        reader::tBuf buf = record;
        if (c.read == Read::OneByteOff) buf[s][128] ^= 0x01;
        if (c.read == Read::Fill) buf[s].fill(0xBD);
        reader::tStatus st;
        st.fill(rwts::stOk);
        st[s] = c.status;

        // The whole array is compared, not just the sector under test, so the fifteen neighbours
        // must come out as vSame too.
        imgverify::tVerdicts expected;
        expected.fill(imgverify::vSame);
        expected[s] = c.verdict;
        EXPECT_EQ(imgverify::compareTrack(st, buf, record), expected) << c.what;
    }
}

// Three or more neighbouring tracks shrink to a range, while two stay separate. The tracks 0, 2,
// 3, 4, 7, 8, 34 therefore give "0, 2-4, 7, 8, 34": 2 to 4 is a run of three, 7 and 8 only a pair.
// An empty set gives an empty string.
TEST(Verdict, TrackListsWriteRunsAsRanges) {
    const struct {
        std::vector<int> tracks;
        const char* list;
    } cases[] = {
        {{}, ""},
        {{5}, "5"},
        {{0, 1}, "0, 1"},
        {{0, 1, 2}, "0-2"},
        {{0, 2, 3, 4, 7, 8, 34}, "0, 2-4, 7, 8, 34"},
        {{32, 33, 34}, "32-34"},
    };
    for (const auto& c : cases) {
        imgverify::TrackSet set;
        for (int t : c.tracks) set.set(t);
        EXPECT_EQ(imgverify::trackList(set), c.list);
    }
    // A run that reaches the last track has no later gap to close it, so the range must also be
    // finished at the end of the set.
    imgverify::TrackSet all;
    all.set();
    EXPECT_EQ(imgverify::trackList(all), "0-34");
}

// The whole program.
const launch::ProgramInfo kVerify{"imgverify", "IMAGE", ""};
const launch::ProgramInfo kWrite{"imgwrite", "[-f] IMAGE", ""};

test::RunResult imgverifyRun(const std::vector<std::string>& args,
                             pc::FileSystem* files = nullptr) {
    return test::runProgram(
        kVerify,
        [](pc::Pc& pc, const std::vector<std::string>& a) { imgverify::ImgVerify(pc).run(a); },
        args, files);
}

// Takes the simulator's options and the program's own arguments in one list, as imgverifyRun()
// does. It has no parameter for a substitute file system, since only the failures of imgverify's
// image file are played through here.
test::RunResult imgwriteRun(const std::vector<std::string>& args) {
    return test::runProgram(
        kWrite,
        [](pc::Pc& pc, const std::vector<std::string>& a) { imgwrite::ImgWrite(pc).run(a); }, args);
}

// Writes `image` (as in.dsk) onto a blank simulated diskette with imgwrite and
// saves the diskette as disk.woz; `writePlan` is the fault plan of the write.
void writeDisk(const test::Scratch& dir, const std::vector<uint8_t>& image,
               const std::string& writePlan = "", bool fast = false) {
    // The image goes to in.dsk while verify() writes check.dsk, so a test can alter the image
    // afterwards without touching what was put on the diskette.
    dir.write("in.dsk", image);
    // Written even when the plan is empty, because the option below names this file in every run.
    dir.writeText("write.plan", writePlan);
    std::vector<std::string> args = {"--bridge=sim:blank", "--sim-faults=" + dir.path("write.plan"),
                                     "--sim-save=" + dir.path("disk.woz")};
    if (fast) args.push_back("-f");
    args.push_back(dir.path("in.dsk"));
    const auto w = imgwriteRun(args);
    // A fatal assertion leaves only this helper, which is why it returns void. The calling test
    // carries on, so a failed write is reported here first and then usually again by the checks
    // that follow it.
    ASSERT_EQ(w.code, 0) << w.console << w.diagnostics;
}

// imgverify of disk.woz against `image` (as check.dsk), with a fault plan.
test::RunResult verify(const test::Scratch& dir, const std::vector<uint8_t>& image,
                       const std::string& plan = "") {
    // Both files are rewritten on each call, so one written diskette can be checked several times
    // against different images and fault plans.
    dir.write("check.dsk", image);
    dir.writeText("verify.plan", plan);
    return imgverifyRun({"--bridge=sim:" + dir.path("disk.woz"),
                         "--sim-faults=" + dir.path("verify.plan"), dir.path("check.dsk")});
}

// Everything before the first track line.
std::string head(const std::string& fn) {
    // The expected text has to match byte for byte, down to the empty line at its end, because
    // takeApart() cuts the head right where the first "Track #" begins. The BD line stands last;
    // the track image test relies on that when it replaces everything from there on.
    return test::probeOutput() +
           cp866(
               "Программа читает диск так же, как imgread, и сверяет прочитанные данные\n"
               "с образом \"") +
           cp866(fn) + cp866("\", сектор за сектором.\n\n") + test::readerLegend() +
           cp866(
               "Легенда результата сверки с образом:\n"
               "== - сектор совпадает с образом,\n"
               "!= - сектор отличается от образа,\n"
               "?? - сектор не удалось прочитать,\n"
               "BD - в образе сектор не прочитан (заполнен 0xBD), сравнивать не с чем.\n"
               "\n");
}

// The number is padded to three places, so track 5 gives "#  5". All verdict heads therefore have
// the same length, and takeApart() can cut one off to leave just the codes.
std::string verdictHead(int track) {
    char number[8];
    std::snprintf(number, sizeof number, "%3d", track);
    return cp866("Сверка #") + number + cp866(" с образом:  ");
}

// 16 codes, each with its blank: `codes` gives the exceptions by sector.
std::string codeLine(const std::map<int, std::string>& codes, const std::string& rest = "==") {
    // The result has 48 characters, with the code of sector s at 3 * s + 1 and its blank before
    // it. expectVerdictsFollowTheReading() indexes the lines by this layout. Sectors without an
    // entry get `rest`.
    std::string s;
    for (int i = 0; i < 16; ++i) s += " " + (codes.count(i) ? codes.at(i) : rest);
    return s;
}

// What the console shows, taken apart: the head, the passes and the verdict
// codes of each track, the lines from the time report on. A pass is its
// track line with whatever follows it before the next (a library message
// breaks into the line, a link reset comes after it).
struct Transcript {
    std::string head;
    // By track number, in the order shown. A pass that ran over several console lines is one
    // string with line breaks inside.
    std::map<int, std::vector<std::string>> passes;
    // The text after the verdict head, leading blank included, so it can be compared directly with
    // codeLine().
    std::map<int, std::string> verdicts;
    // Reaches to the end of the console, so a message printed after the summary is part of it. It
    // stays empty if no time report came.
    std::string tail;
};

// Walks the console line by line and checks the order of the lines as it goes. The checks here are
// not fatal: a misplaced line marks the test as failed, but the transcript is still filled for the
// caller.
Transcript takeApart(const std::string& console) {
    Transcript t;
    const std::string timeReport = cp866("Время чтения:");
    const std::string verdictMark = cp866("Сверка #");
    // Without a track line this is npos: the head then takes the whole console, the loop does not
    // run, and the maps and the tail stay empty.
    size_t at = console.find("Track #");
    t.head = console.substr(0, at);
    // Starting at -1 makes 0 the only number accepted first, and without asking for an earlier
    // verdict.
    int track = -1;  // the track of the passes being read
    // True from a track line until the verdict of that track. It tells a line that continues a
    // pass from one that belongs nowhere.
    bool inPass = false;
    while (at < console.size()) {
        const size_t end = console.find('\n', at);
        const std::string line = console.substr(at, end == std::string::npos ? end : end - at);
        if (line.rfind(timeReport, 0) == 0) {
            t.tail = console.substr(at);
            break;
        }
        if (line.rfind("Track #", 0) == 0) {
            // The number fills columns 7 to 9, right-aligned; stoi skips the blanks, so "  5"
            // gives 5.
            const int number = std::stoi(line.substr(7, 3));
            // A repeated number is a further pass over the same track. A step to the next track
            // needs the verdict of the current one first: after the passes of track 4, a line for
            // track 5 is accepted only once the verdict of 4 is stored. A skipped track fails as
            // well.
            EXPECT_TRUE(number == track ||
                        (number == track + 1 && (track < 0 || t.verdicts.count(track))))
                << "tracks in order, each after the verdict of the one before: " << line;
            track = number;
            t.passes[track].push_back(line);
            inPass = true;
        } else if (line.rfind(verdictMark, 0) == 0) {
            // The verdict follows the passes of its own track, once.
            EXPECT_TRUE(inPass) << line;
            // The head is built from the track being read, so this checks the wording and also
            // that the verdict names the right track.
            EXPECT_EQ(line.substr(0, verdictHead(track).size()), verdictHead(track));
            EXPECT_FALSE(t.verdicts.count(track)) << line;
            t.verdicts[track] = line.substr(verdictHead(track).size());
            inPass = false;
        } else if (inPass) {
            // Joined to the pass instead of dropped, since a message that breaks into a track line
            // pushes the sector codes onto a later line. readingCodes() then searches the whole
            // string.
            t.passes[track].back() += "\n" + line;
        } else {
            // Reached by a line between a verdict and the next track or the time report; even an
            // empty line there counts as a failure.
            ADD_FAILURE() << "a line outside every track: " << line;
        }
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return t;
}

// The time report and the summary after it.
std::string tailPattern(const std::string& summary) {
    // The caller hands over plain text, but it becomes part of a regular expression, so its
    // special characters need a backslash: "35." turns into "35\.". Cyrillic letters in CP866 are
    // bytes of 0x80 and above and cannot be mistaken for one of these ASCII characters.
    std::string escaped;
    for (char c : summary) {
        if (std::string("()[].*+?^$|\\{}").find(c) != std::string::npos) escaped += '\\';
        escaped += c;
    }
    // Only the time itself is left open: five characters with one decimal, such as " 83.4". Used
    // with regex_match, the pattern must cover the whole tail, so extra text after the summary
    // fails.
    return cp866("Время чтения:") + "[ 0-9]{2}[0-9]\\.[0-9]" + cp866(" секунд\\(ы\\)\n") + escaped;
}

// Only `same` is a bare number, padded here to four places. The other three arrive as finished
// text with the padding and any track list, such as "   1, трек 34". The strings are passed in
// UTF-8 and converted to CP866 here.
std::string summary(int checked, int same, const std::string& differs,
                    const std::string& unreadable, const std::string& notComparable,
                    const std::string& verdict) {
    char text[64];
    std::snprintf(text, sizeof text, "%4d", same);
    // Each of the four labels is filled up to 18 characters, so the counts line up in the four
    // columns after them.
    return cp866("\nИтог сверки, проверено треков: ") + std::to_string(checked) +
           cp866(" из 35.\n") + cp866("совпадают:        ") + text + "\n" +
           cp866("отличаются:       " + differs) + "\n" + cp866("не прочитаны:     " + unreadable) +
           "\n" + cp866("не с чем сравнить:" + notComparable) + "\n" + cp866(verdict) + "\n";
}

// Speaks of the comparable sectors only, so it is also the right line when some sectors of the
// image had nothing to compare with, as in the runs with 17 such sectors.
const std::string kAllSame = "Все сравнимые секторы совпадают с образом.";
const std::string kDiffers = "Диск отличается от образа !";
const std::string kUnreadable = "Часть секторов диска не удалось прочитать !";

// The sector codes of a pass: the last run of 16 of them.
std::string readingCodes(const std::string& pass) {
    // Sixteen codes in a row are required, so the two dashes inside the table label cannot pass
    // for a reading. The pattern is static to be compiled only once.
    static const std::regex codes("(?: (?:ok|__|--|CS|ep|TR)){16}");
    std::string last;
    for (auto m = std::sregex_iterator(pass.begin(), pass.end(), codes);
         m != std::sregex_iterator(); ++m)
        last = m->str();
    // Not fatal: if no full run was found, the failure is noted and an empty string goes back,
    // which the caller recognises by its length.
    EXPECT_FALSE(last.empty()) << pass;
    return last;
}

// The last pass of a track shows " ok" for exactly the sectors that were
// compared (the same or different).
void expectVerdictsFollowTheReading(const Transcript& t) {
    // Ties the two kinds of line together: the verdicts must rest on the last pass, the one whose
    // data was kept for the comparison.
    for (const auto& [track, codes] : t.verdicts) {
        ASSERT_FALSE(t.passes.at(track).empty());
        const std::string reading = readingCodes(t.passes.at(track).back());
        if (reading.size() != 48) continue;
        for (int s = 0; s < 16; ++s) {
            const std::string code = codes.substr(3 * s + 1, 2);
            // BD comes from the image alone and says nothing about the reading, which may or may
            // not have succeeded.
            if (code == "BD") continue;
            EXPECT_EQ(reading.substr(3 * s + 1, 2) == "ok", code == "==" || code == "!=")
                << "track " << track << " sector " << s;
        }
    }
}

// The full round trip without faults: imgwrite makes the diskette, imgverify reads it back. All 35
// * 16 = 560 sectors must match.
TEST(ImgVerify, WrittenDisketteMatchesItsImage) {
    test::Scratch dir;
    const auto image = test::patternImage(21);
    writeDisk(dir, image);
    const auto r = verify(dir, image);
    EXPECT_EQ(r.code, 0) << r.console;
    const Transcript t = takeApart(r.console);
    EXPECT_EQ(t.head, head(dir.path("check.dsk")));
    ASSERT_EQ(t.verdicts.size(), 35u);
    for (int track = 0; track < 35; ++track) {
        EXPECT_EQ(t.verdicts.at(track), codeLine({})) << track;
        // The pass lines are imgread's own: the head, the table label, the
        // reading codes; an intact track is done in its first pass.
        char passHead[32];
        std::snprintf(passHead, sizeof passHead, "Track #%3d [1] ", track);
        EXPECT_EQ(t.passes.at(track).back(),
                  passHead + std::string("[--\"\"--] ") + codeLine({}, "ok"));
    }
    EXPECT_TRUE(std::regex_match(
        t.tail, std::regex(tailPattern(summary(35, 560, "   0", "   0", "   0", kAllSame)))))
        << t.tail;
    EXPECT_TRUE(r.console.ends_with(cp866(kAllSame) + "\n"));
}

TEST(ImgVerify, AnOldPoInDosOrderIsComparedInTheOrderItsCatalogShows) {
    test::Scratch dir;
    const auto dos = test::dosVolumeOfNineFiles();
    dir.write("disk.dsk", dos);
    dir.write("old.po", dos);
    const auto r = imgverifyRun({"--bridge=sim:" + dir.path("disk.dsk"), dir.path("old.po")});
    EXPECT_EQ(r.code, 0) << r.console;
    EXPECT_NE(r.console.find(cp866("\" хранит секторы в порядке DOS, а не ProDOS, как говорит\n")),
              std::string::npos);
    EXPECT_TRUE(r.console.ends_with(cp866(kAllSame) + "\n"));
}

// Which sectors suffer, and whether they read wrongly or not at all, is left open. The test asks
// for at least one bad sector on each track and then checks that codes, summary and exit code
// agree with one another.
TEST(ImgVerify, FastDriveDuringTheWriteCostsASectorOnEveryTrack) {
    // The write stream's end runs over the start of the track on a drive
    // that turns too fast; imgwrite cannot tell and reports every track
    // written.
    test::Scratch dir;
    const auto image = test::patternImage(22);
    // The speed applies to the write only. The verify run below has an empty plan, so what it
    // finds was already on the diskette.
    writeDisk(dir, image, "speed 1.007\n");
    const auto r = verify(dir, image);
    const Transcript t = takeApart(r.console);
    ASSERT_EQ(t.verdicts.size(), 35u) << r.console;
    int differs = 0, unreadable = 0;
    for (const auto& [track, codes] : t.verdicts) {
        // Steps on by one character after each hit. Codes are separated by blanks, so none can be
        // counted twice.
        const auto count = [&](const char* code) {
            int n = 0;
            for (size_t at = 0; (at = codes.find(code, at)) != std::string::npos; ++at) ++n;
            return n;
        };
        EXPECT_GT(count("!=") + count("??"), 0) << "track " << track << ":" << codes;
        differs += count("!=");
        unreadable += count("??");
    }
    expectVerdictsFollowTheReading(t);
    // A single sector that differs decides the code, however many could not be read.
    EXPECT_EQ(r.code, differs > 0 ? imgverify::kExitDiffers : imgverify::kExitUnreadable);
    // The summary counts what the track lines show.
    const auto summaryCount = [&](const char* label) {
        // Reads just the four columns of the count, so a track list after it does no harm. An
        // absent label gives -1, which no real count can equal.
        const size_t at = t.tail.find(cp866(label));
        return at == std::string::npos ? -1 : std::stoi(t.tail.substr(at + cp866(label).size(), 4));
    };
    EXPECT_EQ(summaryCount("отличаются:       "), differs);
    EXPECT_EQ(summaryCount("не прочитаны:     "), unreadable);
    // Taking only these two from 560 also demands that no sector fell under "nothing to compare
    // with".
    EXPECT_EQ(summaryCount("совпадают:        "), 560 - differs - unreadable);
    // If nothing differs, each track has an unreadable sector, so that list must name all tracks.
    // Otherwise the tracks may be spread over two lists and their text cannot be foretold.
    if (differs == 0) {
        EXPECT_NE(t.tail.find(cp866(", треки 0-34\n")), std::string::npos) << t.tail;
    }
}

// One diskette is written and then checked against three altered copies of its image, so each
// difference comes from the image side. The summary counts sectors but lists tracks: two changes
// on track 3 and one on track 20 give 3 sectors and the tracks 3, 20.
TEST(ImgVerify, SectorsChangedInTheImageAfterWritingShowAsDifferent) {
    test::Scratch dir;
    const auto image = test::patternImage(23);
    writeDisk(dir, image);
    struct Change {
        int track, sector, byte;
    };
    struct Case {
        std::vector<Change> changes;
        const char* differs;  // the summary's line
    };
    const Case cases[] = {
        {{{0, 0, 0}}, "   1, трек 0"},
        {{{34, 15, 255}}, "   1, трек 34"},
        {{{3, 4, 100}, {3, 5, 7}, {20, 0, 0}}, "   3, треки 3, 20"},
    };
    for (const auto& c : cases) {
        auto changed = image;
        std::map<int, std::map<int, std::string>> expected;
        for (const auto& ch : c.changes) {
            // Image offset of the byte: track 3, sector 4, byte 100 lies at 12288 + 1024 + 100 =
            // 13412. Flipping a bit makes it differ whatever it held before.
            changed[ch.track * 4096 + ch.sector * 256 + ch.byte] ^= 0x40;
            expected[ch.track][ch.sector] = "!=";
        }
        const auto r = verify(dir, changed);
        EXPECT_EQ(r.code, imgverify::kExitDiffers) << c.differs;
        const Transcript t = takeApart(r.console);
        ASSERT_EQ(t.verdicts.size(), 35u);
        // Looking up a track without changes adds an empty map, from which codeLine() makes
        // sixteen "==".
        for (int track = 0; track < 35; ++track)
            EXPECT_EQ(t.verdicts.at(track), codeLine(expected[track])) << track;
        // Changes can stand for sectors here because no two of a case fall into the same sector. A
        // second change in one sector would make this count too high.
        const int n = static_cast<int>(c.changes.size());
        EXPECT_TRUE(std::regex_match(
            t.tail,
            std::regex(tailPattern(summary(35, 560 - n, c.differs, "   0", "   0", kDiffers)))))
            << t.tail;
    }
}

TEST(ImgVerify, FillSectorsOfTheImageAreNotCompared) {
    test::Scratch dir;
    auto image = test::patternImage(24);
    // A sector the reader could not read, and a whole track of them, which
    // imgwrite -f leaves out: the blank diskette keeps nothing there.
    std::fill_n(image.begin() + 17 * 4096 + 10 * 256, 256, 0xBD);
    std::fill_n(image.begin() + 5 * 4096, 4096, 0xBD);
    writeDisk(dir, image, "", true);
    const auto r = verify(dir, image);
    // Sectors without a counterpart in the image do not count against the diskette, although a
    // whole track of it could not be read.
    EXPECT_EQ(r.code, 0) << r.console;
    const Transcript t = takeApart(r.console);
    ASSERT_EQ(t.verdicts.size(), 35u);
    EXPECT_EQ(t.verdicts.at(5), codeLine({}, "BD"));
    EXPECT_EQ(t.verdicts.at(17), codeLine({{10, "BD"}}));
    // The empty track is read all the same: nine passes find nothing.
    EXPECT_EQ(t.passes.at(5).size(), 9u);
    // Not compared are the 16 sectors of track 5 and one of track 17, together 17, which leaves
    // 560 - 17 = 543.
    EXPECT_TRUE(std::regex_match(
        t.tail,
        std::regex(tailPattern(summary(35, 543, "   0", "   0", "  17, треки 5, 17", kAllSame)))))
        << t.tail;
}

// A track image is compared with the sectors its tracks decode to: a
// sector its track does not hold intact is not comparable, like a sector
// image's fill, while a real sector of 0xBD bytes is compared.
TEST(ImgVerify, TrackImagesAreComparedWithTheSectorsTheirTracksDecodeTo) {
    test::Scratch dir;
    auto image = test::patternImage(29);
    std::fill_n(image.begin() + 12 * 4096 + 3 * 256, 256, 0xBD);
    writeDisk(dir, image);

    formats::Diskette d = formats::dosImageToDiskette(
        std::span<const uint8_t>(image).first<formats::kSectorImageBytes>());
    // Positions are quarter tracks, so track 9 sits at 36. Its neighbours 35 and 37 are emptied
    // with it, leaving no trace of the track around its centre.
    for (int q = 4 * 9 - 1; q <= 4 * 9 + 1; ++q) d.quarterMap[q] = formats::Diskette::kNoTrack;
    // A reference into the diskette: the bit flipped through it has to be changed before the
    // diskette is encoded below.
    formats::TrackBits& five = d.at(4 * 5)->bits;
    // Sector 2 as numbered on the track is sector 14 in DOS order, which is why the verdict line
    // of track 5 has its BD at 14. The flip hits the second bit of a disk byte in the data field;
    // the leading 1 stays, so the bytes after it keep their framing and only this sector is
    // spoiled.
    for (const formats::SectorLocation& s : formats::scanTrack(five))
        if (s.sector == 2) five.flip(s.data->diskByteBits[100] + 1);
    std::vector<std::string> warnings;
    dir.write("check.woz", formats::encodeImage(d, formats::ImageFormat::Woz, warnings));
    const auto r = imgverifyRun({"--bridge=sim:" + dir.path("disk.woz"), dir.path("check.woz")});
    EXPECT_EQ(r.code, 0) << r.console;
    const Transcript t = takeApart(r.console);
    // The explanation of BD differs for a track image, so everything from that line to the end of
    // the usual text is exchanged.
    std::string legend = head(dir.path("check.woz"));
    legend.replace(legend.find(cp866("BD - в образе")), std::string::npos,
                   cp866("BD - на дорожке образа нет целого сектора с таким номером, сравнивать не "
                         "с чем.\n\n"));
    EXPECT_EQ(t.head, legend);
    ASSERT_EQ(t.verdicts.size(), 35u);
    // Track 12 falls under the last branch: its sector of real 0xBD bytes is intact on the track
    // and so is compared and found the same.
    for (int track = 0; track < 35; ++track) {
        const std::string expected = track == 9   ? codeLine({}, "BD")
                                     : track == 5 ? codeLine({{14, "BD"}})
                                                  : codeLine({});
        EXPECT_EQ(t.verdicts.at(track), expected) << track;
    }
    EXPECT_TRUE(std::regex_match(
        t.tail,
        std::regex(tailPattern(summary(35, 543, "   0", "   0", "  17, треки 5, 9", kAllSame)))))
        << t.tail;

    // A .po is taken in ProDOS order.
    dir.write("check.po", formats::prodosOrderFromDosOrder(
                              std::span<const uint8_t>(image).first<formats::kSectorImageBytes>()));
    // As a sector image the same data cannot show that the 0xBD sector on track 12 is real, so
    // that one is not compared and 560 - 1 = 559 match. Sectors taken in the wrong order would
    // show as different.
    const auto po = imgverifyRun({"--bridge=sim:" + dir.path("disk.woz"), dir.path("check.po")});
    EXPECT_EQ(po.code, 0) << po.console;
    EXPECT_NE(po.console.find(cp866("совпадают:         559\n")), std::string::npos) << po.console;
}

TEST(ImgVerify, WhatTheReadingMeetsDecidesTheCode) {
    test::Scratch dir;
    const auto image = test::patternImage(25);
    writeDisk(dir, image);
    struct Case {
        const char* plan;  // of the verify run
        int changedTrack;  // -1: the image as written
        int code;
        // Three cases: a track not listed matches throughout, one with an empty map is unreadable
        // throughout, and one with entries differs from "==" only in the sectors named. The first
        // lookup below turns this back into a line of codes.
        std::map<int, std::map<int, std::string>> verdicts;  // the tracks not all "=="
        const char* message;                                 // on the console, or empty
    };
    const Case cases[] = {
        {"damage-data 4 2\n", -1, imgverify::kExitUnreadable, {{4, {{2, "??"}}}}, ""},
        {"blank 9\n", -1, imgverify::kExitUnreadable, {{9, {}}}, ""},
        // A difference weighs more than a sector that could not be read.
        {"damage-data 4 2\n", 6, imgverify::kExitDiffers, {{4, {{2, "??"}}}, {6, {{1, "!="}}}}, ""},
        // The road's link reset: one fault costs nothing of the verdict.
        {"frame-status 20 7\n", -1, 0, {}, "Ошибка протокола. Что-то где-то несовпало\n"},
    };
    for (const auto& c : cases) {
        auto changed = image;
        // Always sector 1, byte 9 of the chosen track, which is where the table expects its "!=".
        if (c.changedTrack >= 0) changed[c.changedTrack * 4096 + 1 * 256 + 9] ^= 0xFF;
        const auto r = verify(dir, changed, c.plan);
        EXPECT_EQ(r.code, c.code) << c.plan;
        const Transcript t = takeApart(r.console);
        ASSERT_EQ(t.verdicts.size(), 35u) << c.plan;
        for (int track = 0; track < 35; ++track) {
            const auto found = c.verdicts.find(track);
            const std::string expected = found == c.verdicts.end() ? codeLine({})
                                         : found->second.empty()   ? codeLine({}, "??")
                                                                   : codeLine(found->second);
            EXPECT_EQ(t.verdicts.at(track), expected) << c.plan << " track " << track;
        }
        expectVerdictsFollowTheReading(t);
        // Only the case with a link fault has a message. The reset must be shown as well, while
        // all verdicts stay "==" and the code 0.
        if (*c.message) {
            EXPECT_NE(r.console.find(cp866(c.message)), std::string::npos) << c.plan;
            EXPECT_NE(r.console.find(cp866("Сброс линка... done\n")), std::string::npos);
        }
    }
}

// The key arrives on track 3, and that track is still finished and judged: four verdicts, from
// track 0 to 3. The summary and the exit code cover just these 64 sectors.
TEST(ImgVerify, EscEndsTheRunWithTheVerdictOfTheTracksRead) {
    test::Scratch dir;
    const auto image = test::patternImage(26);
    writeDisk(dir, image);
    struct Case {
        int changedTrack;
        int code;
        const char* differs;
        const char* verdict;
    };
    const Case cases[] = {
        {-1, 0, "   0", "Все сравнимые секторы совпадают с образом."},
        {2, imgverify::kExitDiffers, "   1, трек 2", "Диск отличается от образа !"},
        // A track after the stop is not read, and not judged.
        {10, 0, "   0", "Все сравнимые секторы совпадают с образом."},
    };
    for (const auto& c : cases) {
        auto changed = image;
        if (c.changedTrack >= 0) changed[c.changedTrack * 4096 + 3 * 256] ^= 0x01;
        const auto r = verify(dir, changed, "key esc on-track 3\n");
        EXPECT_EQ(r.code, c.code) << c.changedTrack;
        const Transcript t = takeApart(r.console);
        EXPECT_EQ(t.verdicts.size(), 4u);
        // The comparison counts as 1 when true: a change on track 2 leaves 63 matching sectors,
        // while one on track 10 lies beyond the stop and leaves 64.
        const int same = 4 * 16 - (c.changedTrack == 2);
        EXPECT_TRUE(std::regex_match(t.tail, std::regex(tailPattern(summary(
                                                 4, same, c.differs, "   0", "   0", c.verdict)))))
            << t.tail;
    }
}

// A run that compared nothing checked nothing: a blank diskette against an
// image, or an image that holds no sector to compare with. It is no success.
TEST(ImgVerify, NothingComparedIsNoSuccess) {
    test::Scratch dir;
    const launch::ProgramInfo kRead{"imgread", "IMAGE", ""};
    const auto saved = test::runProgram(
        kRead, test::bodyOf<imgread::ImgRead>(),
        {"--bridge=sim", "--sim-save=" + dir.path("sample.woz"), dir.path("sample.dsk")});
    ASSERT_EQ(saved.code, 0) << saved.console;
    dir.write("fill.dsk", std::vector<uint8_t>(formats::kSectorImageBytes, 0xBD));
    const struct {
        const char* bridge;
        const char* image;
        const char* unreadable;
        const char* notComparable;
        const char* verdict;
    } cases[] = {
        // The sample's damaged sector is not in its WOZ as an intact one.
        {"sim:blank", "sample.woz", " 559, треки 0-34", "   1, трек 17",
         "Ничего не сравнено: ни один сектор образа не прочитан с диска !"},
        {"sim", "fill.dsk", "   0", " 560, треки 0-34",
         "Ничего не сравнено: в образе нет секторов, с которыми можно сравнить диск !"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        const auto r =
            imgverifyRun({std::string("--bridge=") + c.bridge, dir.path(c.image)});
        EXPECT_EQ(r.code, imgverify::kExitNothingCompared);
        const Transcript t = takeApart(r.console);
        EXPECT_TRUE(std::regex_match(
            t.tail, std::regex(tailPattern(summary(35, 0, "   0", c.unreadable, c.notComparable,
                                                   c.verdict)))))
            << t.tail;
    }
}

TEST(ImgVerify, ExitCodesAndMessages) {
    struct Case {
        const char* what;
        const char* plan;  // fault plan, or empty
        int records;       // of the image; -1: no name, 0: no file
        int code;
        std::string tail;  // the console ends with this; IMG stands for the image's name
        bool driveStarted;
    };
    const std::string fileError = cp866("Ошибка файла \"IMG\": код ");
    const std::string known = " (known sizes: 143360 .dsk .do .po, 116480 .d13, 232960 .nib, 223440 .nb2";
    const Case cases[] = {
        {"no name", "", -1, 100, cp866("Укажите имя образа для сверки с диском !\n"), false},
        {"no bridge", "absent", 35, 1,
         test::probeBanner() + cp866("Мост не принимает команду :((\n"), false},
        {"version text stops early", "hang 5", 35, 2,
         "\r\n" + cp866("Мост не возвращает данные :(((\n"), false},
        {"frame stream refused", "refuse 14 1", 35, 3,
         cp866("Мост не пожелал принять команду [14] :((\n"), true},
        {"drive stop refused, after the summary", "refuse 3 1", 35, 3,
         cp866(kAllSame + "\nМост не пожелал принять команду [3] :((\n"), true},
        {"no such image", "", 0, 2, fileError + "2 (No such file or directory)\n", false},
        // A file of another size than a sector image's is no sector image,
        // shorter or longer.
        {"image of 34 records", "", 34, 100,
         fileError + "100 (139264 bytes, a sector image holds 143360" + known, false},
        {"image cut inside its last record", "", 35, 100,
         fileError + "100 (143359 bytes, a sector image holds 143360" + known, false},
        {"image longer than 35 records", "", 36, 100,
         fileError + "100 (147456 bytes, a sector image holds 143360" + known, false},
    };
    const auto image = test::patternImage(27);
    for (const auto& c : cases) {
        test::Scratch dir;
        auto file = test::patternImage(27, c.records > 0 ? static_cast<size_t>(c.records) : 0);
        if (std::string(c.what).find("cut inside") != std::string::npos) file.pop_back();
        if (c.records > 0) dir.write("img.dsk", file);
        // The simulated diskette holds the image's first 35 records.
        dir.write("disk.dsk", image);
        dir.writeText("plan", c.plan);
        dir.writeText("trace", "");
        std::vector<std::string> args = {"--bridge=sim:" + dir.path("disk.dsk"),
                                         "--sim-faults=" + dir.path("plan"),
                                         "--sim-trace=" + dir.path("trace")};
        if (c.records >= 0) args.push_back(dir.path("img.dsk"));
        const auto r = imgverifyRun(args);
        EXPECT_EQ(r.code, c.code) << c.what;
        std::string tail = c.tail;
        if (const size_t at = tail.find("IMG"); at != std::string::npos)
            tail.replace(at, 3, dir.path("img.dsk"));
        // A size's refusal goes on with the list of the sizes there are.
        const std::string sized = tail.find(known) != std::string::npos ? tail : "";
        EXPECT_TRUE(r.console.ends_with(tail) ||
                    (!sized.empty() && r.console.find(sized) != std::string::npos &&
                     r.console.ends_with(")\n")))
            << c.what << "\n"
            << r.console;
        const auto trace = dir.read("trace");
        EXPECT_EQ(std::string(trace.begin(), trace.end()).find("(fdStart)") != std::string::npos,
                  c.driveStarted)
            << c.what;
    }
}

TEST(ImgVerify, FailuresOfTheImageFileEndTheRunWithTheirNumber) {
    struct Case {
        const char* what;
        int code;
        // A plain function pointer, so the lambdas in the table cannot capture anything; all they
        // need comes in through the parameter.
        void (*setup)(pc::FaultyFileSystem&);
    };
    const Case cases[] = {
        {"cannot open", 5,
         [](pc::FaultyFileSystem& f) {
             f.failOpen({5, "Permission denied"});
         }},
        {"short read", 100, [](pc::FaultyFileSystem& f) { f.shortReadAt(7); }},
        // The image has been read whole by then, but a failure is a failure.
        {"cannot close", 5,
         [](pc::FaultyFileSystem& f) {
             f.failClose({5, "Permission denied"});
         }},
    };
    for (const auto& c : cases) {
        test::Scratch dir;
        dir.write("img.dsk", test::patternImage(28));
        pc::PosixFileSystem posix;
        pc::FaultyFileSystem files(posix);
        // Confines the faults to the image, so that no other file opened through this file system
        // is affected.
        files.onlyFor(dir.path("img.dsk"));
        c.setup(files);
        const auto r =
            imgverifyRun({"--bridge=sim:" + dir.path("img.dsk"), dir.path("img.dsk")}, &files);
        EXPECT_EQ(r.code, c.code) << c.what;
        EXPECT_NE(r.console.find(cp866("Ошибка файла \"") + dir.path("img.dsk") +
                                 cp866("\": код ") + std::to_string(c.code)),
                  std::string::npos)
            << c.what << "\n"
            << r.console;
        // No pass may have been shown: the image is opened, read and closed before the diskette is
        // read, so even a failed close stops the run in time.
        EXPECT_EQ(r.console.find("Track #"), std::string::npos) << c.what;
    }
}

}  // namespace
