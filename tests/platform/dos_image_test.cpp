// Image drives of the DOS stand-in: FAT12 floppy and FAT16 hard-disk images the tests make with
// mtools, ISO 9660 images made with xorriso and the BIN files of CUE sheets made from them, read
// back through the stand-in; damaged images refused with a reason.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "requirements.h"

namespace fs = std::filesystem;

namespace {

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

bool Shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Bytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() & 0xFF);
    return bytes;
}

// The host time every file of the images carries: 14 May 1991, 12:00:00 local time (an even
// second, as FAT keeps them).
std::time_t FileTime() {
    std::tm local{};
    local.tm_year = 91;
    local.tm_mon = 4;
    local.tm_mday = 14;
    local.tm_hour = 12;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

std::string ReadHost(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteHost(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The files every image holds: the three archives in a subdirectory, and a file at the root.
struct ImageFile {
    const char* dosName;
    std::string bytes;
};
const std::vector<ImageFile>& Files() {
    static const std::vector<ImageFile> files = {
        {"KAV2\\KAV2A.ARC", Bytes(70000, 1)},
        {"KAV2\\KAV2B.ARC", Bytes(3000, 2)},
        {"KAV2\\KAV2C.ARC", Bytes(1, 3)},
        {"README.DOC", Bytes(0, 4)},
    };
    return files;
}

// A scratch directory with the files laid out as on the images.
class ImageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        KAV_REQUIRE_PROGRAM("mformat", "mtools");
        KAV_REQUIRE_PROGRAM("xorriso", "xorriso");
        dir_ = fs::temp_directory_path() /
               ("kav-image-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(tree() / "KAV2");
        for (const ImageFile& file : Files()) {
            std::string host = file.dosName;
            std::replace(host.begin(), host.end(), '\\', '/');
            WriteHost(tree() / host, file.bytes);
            const timespec stamp[2] = {{FileTime(), 0}, {FileTime(), 0}};
            ::utimensat(AT_FDCWD, (tree() / host).c_str(), stamp, 0);
        }
    }
    void TearDown() override {
        dos::ResetDos();
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    fs::path tree() const { return dir_ / "tree"; }
    fs::path at(const std::string& name) const { return dir_ / name; }

    // A 1.44 MB FAT12 floppy with the tree's files (and a volume label).
    std::string Floppy(const std::string& name = "disk.img") {
        const std::string image = at(name).string();
        EXPECT_TRUE(Shell("mformat -i " + Quote(image) + " -C -f 1440 -v KAVDISK ::"));
        EXPECT_TRUE(Shell("mmd -i " + Quote(image) + " ::KAV2"));
        EXPECT_TRUE(Shell("mcopy -m -i " + Quote(image) + " " + Quote((tree() / "KAV2").string()) +
                          "/* ::KAV2/"));
        EXPECT_TRUE(Shell("mcopy -m -i " + Quote(image) + " " +
                          Quote((tree() / "README.DOC").string()) + " ::"));
        return image;
    }

    // A 32 MB hard disk: a partition table whose first partition (FAT16, from sector 2048) holds
    // the tree's files.
    std::string HardDisk() {
        const std::string image = at("hdd.img").string();
        constexpr std::uint32_t Start = 2048;
        constexpr std::uint32_t Sectors = 63488;
        std::string disk(std::size_t{Start + Sectors} * 512, '\0');
        char* slot = disk.data() + 446;
        slot[0] = static_cast<char>(0x80);
        slot[4] = 0x06;  // FAT16 over 32 MB in CHS terms; what DOS makes of a big partition
        for (int i = 0; i < 4; ++i) {
            slot[8 + i] = static_cast<char>((Start >> (8 * i)) & 0xFF);
            slot[12 + i] = static_cast<char>((Sectors >> (8 * i)) & 0xFF);
        }
        disk[510] = 0x55;
        disk[511] = static_cast<char>(0xAA);
        WriteHost(image, disk);
        const std::string volume = Quote(image + "@@" + std::to_string(Start * 512));
        EXPECT_TRUE(Shell("mformat -i " + volume + " -T " + std::to_string(Sectors) +
                          " -h 64 -s 32 -H " + std::to_string(Start) + " -c 4 ::"));
        EXPECT_TRUE(Shell("mmd -i " + volume + " ::KAV2"));
        EXPECT_TRUE(Shell("mcopy -m -i " + volume + " " + Quote((tree() / "KAV2").string()) +
                          "/* ::KAV2/"));
        EXPECT_TRUE(
            Shell("mcopy -m -i " + volume + " " + Quote((tree() / "README.DOC").string()) + " ::"));
        return image;
    }

    std::string Iso() {
        const std::string image = at("cd.iso").string();
        EXPECT_TRUE(
            Shell("xorriso -as mkisofs -o " + Quote(image) + " -V KAV " + Quote(tree().string())));
        return image;
    }

    // A CUE sheet and its BIN file holding the ISO's sectors in a layout: 2048-byte sectors,
    // or raw 2352-byte ones with the data after `header` bytes.
    std::string Cue(const std::string& mode, std::size_t header) {
        const std::string iso = ReadHost(Iso());
        std::string bin;
        if (header == 0) {
            bin = iso;
        } else {
            for (std::size_t at = 0; at < iso.size(); at += 2048) {
                std::string sector(2352, '\x55');  // sync, header, ECC: never read as data
                sector.replace(header, 2048, iso.substr(at, 2048));
                bin += sector;
            }
        }
        WriteHost(at("cd track.bin"), bin);
        const std::string cue = at("cd.cue").string();
        WriteHost(cue, "FILE \"cd track.bin\" BINARY\r\n  TRACK 01 " + mode +
                           "\r\n    INDEX 01 00:00:00\r\n  TRACK 02 AUDIO\r\n");
        return cue;
    }

    fs::path dir_;
};

std::string ReadThrough(const std::string& dosName, std::uint16_t& code) {
    dos::File file;
    code = dos::Open(file, dosName, dos::OpenMode::ReadOnly);
    if (code != dos::Ok) return {};
    std::uint32_t size = 0;
    dos::Size(file, size);
    std::string bytes(size, '\0');
    std::uint32_t got = 0;
    code = dos::Read(file, bytes.data(), size, got);
    bytes.resize(got);
    dos::Close(file);
    return bytes;
}

void Map(char letter, const std::string& image, dos::ImageKind kind) {
    dos::DriveSpec mapping;
    mapping.letter = letter;
    mapping.imagePath = image;
    mapping.imageKind = kind;
    mapping.readOnly = true;
    std::string error;
    ASSERT_TRUE(dos::MapDrive(mapping, error)) << error;
}

// Every image kind gives back every file byte for byte, answers the drive's questions as a
// read-only drive and refuses every write with 5.
TEST_F(ImageTest, EveryKindReadsBackItsFilesAndRefusesWriting) {
    std::vector<std::pair<std::string, std::pair<std::string, dos::ImageKind>>> images = {
        {"FAT12 floppy", {Floppy(), dos::ImageKind::Floppy}},
        {"FAT16 hard disk", {HardDisk(), dos::ImageKind::Hdd}},
        {"ISO 9660", {Iso(), dos::ImageKind::Iso}},
    };
    for (const auto& [what, image] : images) {
        SCOPED_TRACE(what);
        dos::ResetDos();
        Map('D', image.first, image.second);
        for (const ImageFile& file : Files()) {
            SCOPED_TRACE(file.dosName);
            std::uint16_t code = 0;
            EXPECT_EQ(ReadThrough(std::string("D:\\") + file.dosName, code), file.bytes);
            EXPECT_EQ(code, dos::Ok);
        }
        // Names as DOS takes them: any case, relative to the current directory, "..".
        ASSERT_EQ(dos::ChDir("d:\\kav2"), dos::Ok);
        dos::SelectDisk(3);
        std::string cwd;
        ASSERT_EQ(dos::GetCurDir(0, cwd), dos::Ok);
        EXPECT_EQ(cwd, "KAV2");
        std::uint16_t code = 0;
        EXPECT_EQ(ReadThrough("kav2b.arc", code), Files()[1].bytes);
        EXPECT_EQ(ReadThrough("..\\README.DOC", code), "");
        EXPECT_EQ(code, dos::Ok);
        dos::File file;
        EXPECT_EQ(dos::Open(file, "D:\\KAV2\\KAV2A.ARC", dos::OpenMode::ReadOnly), dos::Ok);
        struct stat st {};
        ASSERT_EQ(::fstat(file.fd, &st), 0);
        EXPECT_EQ(st.st_mtime, FileTime()) << "the file carries the image's date stamp";
        ASSERT_EQ(dos::Seek(file, 65536), dos::Ok);
        char tail[8] = {};
        std::uint32_t got = 0;
        ASSERT_EQ(dos::Read(file, tail, sizeof tail, got), dos::Ok);
        EXPECT_EQ(std::string(tail, got), Files()[0].bytes.substr(65536, 8));
        dos::Close(file);
        EXPECT_EQ(dos::Open(file, "D:\\KAV2\\NOSUCH.ARC", dos::OpenMode::ReadOnly),
                  dos::FileNotFound);
        EXPECT_EQ(dos::Open(file, "D:\\NOSUCH\\KAV2A.ARC", dos::OpenMode::ReadOnly),
                  dos::PathNotFound);
        EXPECT_EQ(dos::Open(file, "D:\\KAV2", dos::OpenMode::ReadOnly), dos::AccessDenied);
        EXPECT_EQ(dos::Open(file, "D:\\KAV2\\KAV2A.ARC", dos::OpenMode::ReadWrite),
                  dos::AccessDenied);
        EXPECT_EQ(dos::Create(file, "D:\\KAV2\\NEW.TXT"), dos::AccessDenied);
        EXPECT_EQ(dos::Create(file, "D:\\KAV2\\KAV2A.ARC"), dos::AccessDenied);
        EXPECT_EQ(dos::Erase("D:\\KAV2\\KAV2A.ARC"), dos::AccessDenied);
        dos::DiskFreeInfo info;
        ASSERT_TRUE(dos::DiskFree(4, info));
        EXPECT_EQ(info.freeClusters, 0);
        EXPECT_GT(info.totalClusters, 0);
    }
}

// The data track of a CUE sheet's BIN file, in each sector layout a sheet can name.
TEST_F(ImageTest, CueSheetsReadTheDataTrackInEachSectorLayout) {
    const struct {
        const char* mode;
        std::size_t header;
    } layouts[] = {{"MODE1/2048", 0}, {"MODE1/2352", 16}, {"MODE2/2352", 24}};
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.mode);
        dos::ResetDos();
        Map('E', Cue(layout.mode, layout.header), dos::ImageKind::Iso);
        for (const ImageFile& file : Files()) {
            std::uint16_t code = 0;
            EXPECT_EQ(ReadThrough(std::string("E:\\") + file.dosName, code), file.bytes)
                << file.dosName;
        }
    }
}

// A subdirectory of more entries than a cluster holds, its clusters scattered among a file's;
// long names, a deleted file and the volume label leave no entries of their own.
TEST_F(ImageTest, FatDirectoryChainsAcrossClustersAndSkippedEntries) {
    const std::string image = at("chain.img").string();
    ASSERT_TRUE(Shell("mformat -i " + Quote(image) + " -C -f 1440 -v CHAINS ::"));
    ASSERT_TRUE(Shell("mmd -i " + Quote(image) + " ::SUB"));
    fs::create_directories(at("batch"));
    // A floppy's cluster is one sector, 16 entries: each batch fills one, then a file of the
    // root takes the clusters after it, so the directory's next cluster lies further on.
    for (int batch = 0; batch < 3; ++batch) {
        std::string sources;
        for (int i = 0; i < 16; ++i) {
            const std::string name = "F" + std::to_string(batch * 16 + i) + ".DAT";
            WriteHost(at("batch") / name, "file " + name);
            sources += " " + Quote((at("batch") / name).string());
        }
        ASSERT_TRUE(Shell("mcopy -m -i " + Quote(image) + sources + " ::SUB/"));
        const fs::path spacer = at("SPACER" + std::to_string(batch) + ".BIN");
        WriteHost(spacer, Bytes(5000, 10 + batch));
        ASSERT_TRUE(Shell("mcopy -m -i " + Quote(image) + " " + Quote(spacer.string()) + " ::"));
    }
    WriteHost(at("A long file name.text"), "long");
    ASSERT_TRUE(Shell("mcopy -m -i " + Quote(image) + " " +
                      Quote(at("A long file name.text").string()) + " ::SUB/"));
    ASSERT_TRUE(Shell("mdel -i " + Quote(image) + " ::SUB/F7.DAT"));

    Map('A', image, dos::ImageKind::Floppy);
    for (int n = 0; n < 48; ++n) {
        const std::string name = "F" + std::to_string(n) + ".DAT";
        std::uint16_t code = 0;
        const std::string bytes = ReadThrough("A:\\SUB\\" + name, code);
        if (n == 7) {
            EXPECT_EQ(code, dos::FileNotFound);
        } else {
            EXPECT_EQ(bytes, "file " + name);
        }
    }
    std::uint16_t code = 0;
    EXPECT_EQ(ReadThrough("A:\\SUB\\ALONGF~1.TEX", code), "long");
    EXPECT_EQ(ReadThrough("A:\\SPACER2.BIN", code), Bytes(5000, 12));
    EXPECT_EQ(ReadThrough("A:\\CHAINS", code), "");
    EXPECT_EQ(code, dos::FileNotFound) << "the volume label is no file";
}

// Images the reader cannot take are refused at their mapping, each with its reason; a file
// whose chain the table breaks fails at its opening with 30.
TEST_F(ImageTest, DamagedImagesAreRefusedWithAReason) {
    const std::string good = ReadHost(Floppy());
    auto variant = [&](const std::string& name, std::string bytes) {
        WriteHost(at(name), bytes);
        return at(name).string();
    };
    std::string badSectorSize = good;
    badSectorSize[11] = 0;
    badSectorSize[12] = 0;
    std::string fat32 = good;
    fat32[22] = 0;
    fat32[23] = 0;
    // KAV2's directory is cluster 2, the first of the data area after the boot sector, two
    // 9-sector tables and 14 sectors of root; its third entry, after "." and "..", is
    // KAV2A.ARC, made here a directory that starts at KAV2 itself.
    std::string loop = good;
    constexpr std::size_t Kav2a = 33 * 512 + 2 * 32;
    ASSERT_EQ(loop.substr(Kav2a, 11), "KAV2A   ARC");
    loop[Kav2a + 11] = 0x10;
    loop[Kav2a + 26] = 2;
    loop[Kav2a + 27] = 0;
    const struct {
        std::string image;
        dos::ImageKind kind;
        const char* reason;
    } cases[] = {
        {variant("cut.img", good.substr(0, good.size() / 2)), dos::ImageKind::Floppy, "cut short"},
        {variant("bpb.img", badSectorSize), dos::ImageKind::Floppy, "parameter block"},
        {variant("fat32.img", fat32), dos::ImageKind::Floppy, "FAT32"},
        {variant("loop.img", loop), dos::ImageKind::Floppy, "the directory KAV2A.ARC is damaged"},
        {variant("empty.img", ""), dos::ImageKind::Floppy, "too short"},
        {variant("zero.img", std::string(1474560, '\0')), dos::ImageKind::Hdd,
         "neither a boot sector nor a partition table"},
        {variant("cut.iso", ReadHost(Iso()).substr(0, 32768)), dos::ImageKind::Iso, ""},
        {at("missing.img").string(), dos::ImageKind::Floppy, "not an existing image file"},
        {variant("nobin.cue", "FILE \"gone.bin\" BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n"),
         dos::ImageKind::Iso, "gone.bin"},
        {variant("audio.cue", "FILE \"x.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"),
         dos::ImageKind::Iso, "without a data track"},
        {variant("cdi.cue", "FILE \"x.bin\" BINARY\nTRACK 01 CDI/2352\nINDEX 01 00:00:00\n"),
         dos::ImageKind::Iso, "without a data track"},
        {variant("mode2336.cue", "FILE \"x.bin\" BINARY\nTRACK 01 MODE2/2336\n"),
         dos::ImageKind::Iso, "MODE2/2336"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        dos::ResetDos();
        dos::DriveSpec mapping;
        mapping.letter = 'A';
        mapping.imagePath = c.image;
        mapping.imageKind = c.kind;
        std::string error;
        EXPECT_FALSE(dos::MapDrive(mapping, error));
        EXPECT_NE(error.find("drive A: the image"), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_FALSE(dos::Drives[0].mapped);
    }

    // The table's entry for KAV2A.ARC's first cluster marked free: its chain ends at once.
    dos::ResetDos();
    Map('A', at("disk.img").string(), dos::ImageKind::Floppy);
    dos::File file;
    ASSERT_EQ(dos::Open(file, "A:\\KAV2\\KAV2A.ARC", dos::OpenMode::ReadOnly), dos::Ok);
    dos::Close(file);
    std::string broken = good;
    // The first file mcopy writes starts at cluster 3 (KAV2's directory takes 2). An odd
    // cluster's 12 bits are the high half of byte 4 and byte 5 of the table (at sector 1); the
    // low half of byte 4 belongs to cluster 2.
    broken[512 + 4] = static_cast<char>(broken[512 + 4] & 0x0F);
    broken[512 + 5] = 0;
    dos::ResetDos();
    Map('A', variant("broken.img", broken), dos::ImageKind::Floppy);
    EXPECT_EQ(dos::Open(file, "A:\\KAV2\\KAV2A.ARC", dos::OpenMode::ReadOnly), dos::ReadFault);
    std::uint16_t code = 0;
    EXPECT_EQ(ReadThrough("A:\\KAV2\\KAV2C.ARC", code), Files()[2].bytes) << "the others read";
}

// -d X=FILE: an image by its suffix (an existing regular file) or by image=KIND.
TEST_F(ImageTest, DriveSpecsNameImages) {
    const std::string floppy = Floppy("Disk1.IMA");
    fs::create_directories(at("folder.iso"));
    const struct {
        std::string text;
        dos::ImageKind kind;  // None: a directory, or refused when error is set
        std::string imagePath;
        const char* error;
    } cases[] = {
        {"A=" + floppy, dos::ImageKind::Floppy, floppy, nullptr},
        {"D=" + floppy + ",image=cdrom", dos::ImageKind::Iso, floppy, nullptr},
        {"C=" + floppy + ",image=hdd", dos::ImageKind::Hdd, floppy, nullptr},
        {"D=" + at("folder.iso").string(), dos::ImageKind::None, "", nullptr},
        {"D=" + at("missing.iso").string(), dos::ImageKind::None, "", nullptr},
        {"D=" + at("x,y.iso").string() + ",image=iso", dos::ImageKind::Iso, at("x,y.iso").string(),
         nullptr},
        {"A=" + floppy + ",image=tape", dos::ImageKind::None, "", "bad image kind 'tape'"},
        {"A=" + floppy + ",size=1M", dos::ImageKind::None, "", "read-only"},
        {"A=" + floppy + ",image=floppy,size=1M", dos::ImageKind::None, "", "read-only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        const auto parsed = dos::ParseDriveSpec(c.text, error);
        if (c.error != nullptr) {
            EXPECT_FALSE(parsed);
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(parsed) << error;
        EXPECT_EQ(parsed->imageKind, c.kind);
        EXPECT_EQ(parsed->imagePath, c.imagePath);
        EXPECT_EQ(parsed->readOnly, c.kind != dos::ImageKind::None);
    }
}

}  // namespace
