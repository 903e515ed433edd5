// fuzz_seeds: writes the starting inputs of every fuzz target into OUTDIR/<target>/, from
// archives the ARC writer makes and from the real archives of a corpus directory.
//
//     fuzz_seeds OUTDIR [CORPUS_DIR]
//
// Decoder seeds are an entry's data behind the targets' two leading bytes (decoding mode), or a
// file's contents (round-trip mode); walk seeds are whole archives; path seeds are a path text, a
// selector and a PATH value.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "encode/arc_writer.h"
#include "encode/encoders.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t MaxSeedSize = 64 * 1024;  // the targets' -max_len

struct Family {
    const char* target;
    std::vector<int> methods;
};
const std::vector<Family> Families = {
    {"rle", {3}}, {"squeeze", {4}}, {"crunch", {5, 6, 7}}, {"dynamic_lzw", {8, 9}}};

int written = 0;

void Save(const fs::path& dir, const std::string& name, const Bytes& bytes) {
    if (bytes.size() > MaxSeedSize) return;
    fs::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    ++written;
}

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

std::vector<Bytes> SampleContents() {
    std::vector<Bytes> samples;
    samples.push_back({});
    samples.push_back(Text("A"));
    samples.push_back(Text("ABABABA"));
    std::string prose;
    for (int i = 0; i < 80; ++i)
        prose += "Line " + std::to_string(i) + " of a text file, with some words repeated.\r\n";
    samples.push_back(Text(prose));
    samples.push_back(Bytes(3000, 0x90));
    Bytes runs;
    for (int i = 0; i < 400; ++i)
        runs.insert(runs.end(), static_cast<std::size_t>(i % 300 + 1),
                    static_cast<std::uint8_t>(i));
    samples.push_back(runs);
    Bytes noise(20000);
    std::uint32_t x = 12345;
    for (std::uint8_t& b : noise) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    samples.push_back(noise);
    return samples;
}

Bytes WithControl(std::uint8_t control, std::span<const std::uint8_t> rest) {
    Bytes seed(rest.size() + 2);
    seed[0] = control;
    seed[1] = 0;
    std::copy(rest.begin(), rest.end(), seed.begin() + 2);
    return seed;
}

void WriterSeeds(const fs::path& out) {
    const std::vector<Bytes> samples = SampleContents();
    for (const Family& family : Families) {
        for (std::size_t m = 0; m < family.methods.size(); ++m) {
            for (std::size_t s = 0; s < samples.size(); ++s) {
                Bytes data;
                if (!EncodeMethod(family.methods[m], samples[s], data)) continue;
                const auto index = static_cast<std::uint8_t>(m);
                const std::string tag = std::to_string(family.methods[m]) + "-" + std::to_string(s);
                Save(out / family.target, "writer-" + tag, WithControl(index, data));
                Save(out / family.target, "roundtrip-" + tag,
                     WithControl(static_cast<std::uint8_t>(index | 4), samples[s]));
            }
        }
    }
    // Whole archives: every method, a skipped method, a damaged CRC, no end marker, a squeezed
    // entry after a packed one, an entry named KAV.EXE (the overwrite warning).
    std::vector<ArcEntry> entries;
    for (int method = 1; method <= 9; ++method) {
        ArcEntry e;
        if (MakeEntry(method, "FILE" + std::to_string(method) + ".TXT", samples[3], e)) {
            entries.push_back(e);
        }
    }
    Save(out / "archive_walk", "all-methods", WriteArchive(entries));
    ArcEntry program;
    MakeEntry(8, "KAV.EXE", samples[5], program);
    ArcEntry unknown;
    unknown.method = 12;
    unknown.name = "NEWER.DAT";
    unknown.data = Text("data of a newer method");
    ArcEntry damaged;
    MakeEntry(2, "BAD.TXT", samples[2], damaged);
    damaged.crc ^= 0xFFFF;
    ArcEntry big;
    MakeEntry(9, "BIG.DAT", samples[6], big);
    ArcEntry slashes;
    MakeEntry(2, "..\\UP.TXT", samples[1], slashes);
    Save(out / "archive_walk", "mixed", WriteArchive({program, unknown, damaged, program}));
    Save(out / "archive_walk", "no-end-marker", WriteArchive({damaged, big}, false));
    Save(out / "archive_walk", "names", WriteArchive({slashes, program}));
    Bytes scened = WriteArchive({big, program});
    for (const int scene : {0x01, 0x12, 0x23, 0x44, 0x0B}) {
        Bytes s = scened;
        s.push_back(static_cast<std::uint8_t>(scene));
        Save(out / "archive_walk", "scene-" + std::to_string(scene), s);
    }
    Save(out / "archive_walk", "empty", {});
    Save(out / "archive_walk", "end-only", {0x1A, 0x00});
}

// The entries of a real archive: header by header, each entry's data as a decoder seed of its
// method's family.
void CorpusSeeds(const fs::path& corpus, const fs::path& out) {
    std::error_code error;
    if (!fs::is_directory(corpus, error)) return;
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        const std::string ext = file.extension().string();
        if (ext == ".md" || ext == ".txt") continue;
        std::ifstream in(file, std::ios::binary);
        const Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const std::string stem =
            file.parent_path().filename().string() + "-" + file.filename().string();
        Save(out / "archive_walk", "corpus-" + stem, bytes);
        std::size_t pos = 0;
        int n = 0;
        while (pos + 2 <= bytes.size() && bytes[pos] == 0x1A && bytes[pos + 1] != 0) {
            const int method = bytes[pos + 1];
            const std::size_t header = method == 1 ? 25 : 29;
            if (pos + header > bytes.size()) break;
            const std::uint32_t size = bytes[pos + 15] | (bytes[pos + 16] << 8) |
                                       (bytes[pos + 17] << 16) |
                                       (std::uint32_t{bytes[pos + 18]} << 24);
            const std::size_t start = pos + header;
            if (size > bytes.size() - start) break;
            for (const Family& family : Families) {
                for (std::size_t m = 0; m < family.methods.size(); ++m) {
                    if (family.methods[m] != method || n >= 6) continue;
                    Bytes data(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                               bytes.begin() + static_cast<std::ptrdiff_t>(start + size));
                    Save(out / family.target, "corpus-" + stem + "-" + std::to_string(n++),
                         WithControl(static_cast<std::uint8_t>(m), data));
                }
            }
            pos = start + size;
        }
    }
}

void PathSeeds(const fs::path& out) {
    const auto seed = [](const std::string& path, std::uint8_t selector, const std::string& rest) {
        Bytes s = {static_cast<std::uint8_t>(path.size())};
        s.insert(s.end(), path.begin(), path.end());
        s.push_back(selector);
        s.insert(s.end(), rest.begin(), rest.end());
        return s;
    };
    const fs::path dir = out / "path_strings";
    Save(dir, "plain", seed("C:\\LONGDIRECTORY\\FILENAME.TEXT", 0, "C:\\DOS;C:\\ARCS"));
    Save(dir, "d-tools", seed("..\\FOO", 1, "C:\\DOS;;D:\\TOOLS\\;C:\\KAV"));
    Save(dir, "xpath", seed("A:FOO", 2, "XPATH=D:\\X"));
    Save(dir, "drive-only", seed(".\\LONGDIRECTORY.ABCD\\", 3, "C:;D:"));
    Save(dir, "long",
         seed(std::string(200, 'A') + ".TOOLONGEXT", 7, std::string(300, 'B') + ";C:\\KAV"));
    Save(dir, "relative", seed("LONGDI~1\\FILENAME.TEX", 7, "LongDirectory;..;.\\KAV;\\ARCS"));
    Save(dir, "autoexec",
         seed("C:\\", 0x80, "@ECHO OFF\r\nPATH C:\\DOS\r\nSET PATH=%PATH%;C:\\ARCS\r\n"));
    Save(dir, "outside", seed("..\\..\\outside\\SECRET.TXT", 7, "C:\\..\\..;C:\\..\\outside"));
}

// --dosbox files: the selector byte (the working directory's choice of what exists, and into how
// many files the NUL bytes split the text), then the text. Relative names lie in the target's
// working directories: c, "kav cd" and floppy as directories, disk.img, game.iso and boot.ima as
// images, each present or not by the selector.
void DosboxSeeds(const fs::path& out) {
    const auto seed = [](std::uint8_t selector, const std::string& text) {
        Bytes s = {selector};
        s.insert(s.end(), text.begin(), text.end());
        return s;
    };
    const fs::path dir = out / "dosbox_config";
    Save(dir, "as-users-write-it",
         seed(7,
              "# This is the configuration file for DOSBox 0.74-3.\r\n[sdl]\r\n"
              "fullscreen=false\r\n\r\n[dosbox]\r\nmemsize=16\r\n\r\n[autoexec]\r\n"
              "# Lines in this section will be run at startup.\r\n@echo off\r\n"
              "mount c \"c\"\r\nMOUNT D \"kav cd\" -t cdrom -label KAV2\r\n"
              "mount a floppy -t floppy -freesize 720\r\nmount e c -freesize 200\r\n"
              "imgmount f \"game.iso\" -t iso\r\nset path=%PATH%;C:\\DOS;C:\\KAV\r\n"
              "keyb gr\r\nc:\r\ncd \\KAV\r\n"));
    Save(dir, "relative-and-unmounted",
         seed(3,
              "[autoexec]\nmount c c\nmount d ./floppy\nmount g gone\nmount -u g\n"
              "mount h missing\nPATH C:\\DOS\npath=%path%;C:\\UTIL\nSET PATH=%PATH%;C:\\KAV\n"
              "d:\ncd\\\nc:\ncd kav\n[speaker]\npcspeaker=true\nmount x /\n"));
    Save(dir, "refused-lines",
         seed(5,
              "[autoexec]\n# a comment\nmount c c -t overlay\nmount d \"kav cd\"\n"
              "boot disk.img -l c\nmount 1 c\nmount c c -nosuchoption\n"));
    Save(dir, "bom-and-sizes",
         seed(1,
              "\xEF\xBB\xBF[autoexec]\r\nmount c c -freesize 2\r\n"
              "mount a floppy -t floppy -freesize 360\r\nmount d c -size 512,8,2000,100\r\n"
              "mount e floppy -t floppy\r\nmount f ~/games -ro\r\n"));
    Save(
        dir, "imgmount",
        seed(
            6,
            "[autoexec]\nimgmount d game.iso boot.ima disk.img\nimgmount a boot.ima -t floppy\n"
            "imgmount c disk.img -size 512,63,16,142 -fs fat\nimgmount 2 disk.img -t hdd -fs none\n"
            "imgmount e \"kav cd\" -t cdrom\nimgmount -u a\nimgmount g missing.cue\n"));
    Save(dir, "several-files",
         seed(0x17, std::string("[autoexec]\nmount c c\nmount e floppy\npath C:\\DOS\nc:\n") +
                        '\0' + "[sdl]\nfullscreen=false\n" + '\0' +
                        "[AutoExec]\nmount -u e\nmount d \"kav cd\" -t cdrom\nmount c floppy\n"
                        "imgmount f game.iso\n[autoexec]\ncd kav\n"));
}

// --keys scripts as the installer's tests and its users write them, and the refusals.
void KeysSeeds(const fs::path& out) {
    const fs::path dir = out / "keys_script";
    const std::pair<const char*, std::string> scripts[] = {
        {"install", "Enter Enter \"C:\\KAV\" Enter y Enter F10 Esc"},
        {"every-name",
         "enter ESC tab Backspace space up Down left RIGHT Home end PgUp pgdn Ins "
         "Del ctrl-c F1 f2 F3 F4 F5 F6 F7 F8 F9 F10 F11 F12"},
        {"quoted", "\"a \\\"quoted\\\" \\\\ text\"\t\"\xC3\xA9t\xC3\xA9\"\n\"\xE2\x96\x88\""},
        {"unknown-word", "Enter yes"},
        {"unclosed", "Enter \"C:\\KAV"},
        {"no-blank", "\"abc\"Enter"},
        {"not-utf8", "a \xC3 b \xFF\xFE"},
        {"outside-the-code-page", "\xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"control", std::string("x \x01 \x7F \"a\x1B\"")},
        {"f-keys", "F0 F13 F01 F1x"},
    };
    for (const auto& [name, script] : scripts)
        Save(dir, name, Bytes(script.begin(), script.end()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: fuzz_seeds OUTDIR [CORPUS_DIR]\n");
        return 2;
    }
    const fs::path out = argv[1];
    WriterSeeds(out);
    PathSeeds(out);
    DosboxSeeds(out);
    KeysSeeds(out);
    if (argc == 3) CorpusSeeds(argv[2], out);
    std::printf("fuzz_seeds: %d seeds in %s\n", written, out.c_str());
    return 0;
}
