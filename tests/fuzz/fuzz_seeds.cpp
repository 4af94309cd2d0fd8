// Writes the fuzzers' seed corpora at build time: one folder per fuzz target under the folder given,
// each holding valid files made by tools/gen (maps, ART, palettes, voxels, models, group files) or by zlib
// and hand-built headers here (deflate streams, ZIP archives), and typical script texts and console lines.
// The image fuzzers' seeds come from tests/image/image_fixtures.py (see tests/fuzz/image_seeds.py).
//
// usage: fuzz_seeds OUTDIR

#include "tools/gen/gen.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

std::string outDir;
// Counted by put for each seed that could not be written; main turns a non-zero count into exit
// status 1.
int failures = 0;

// Writes one seed to outDir/target/name, creating the folder on first use. A failed write is
// reported and counted but does not stop the run, so the seeds after it are still attempted. A
// repeated target and name would address the same path, so names must differ within a target.
void put(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string folder = outDir + "/" + target;
    std::filesystem::create_directories(folder);
    if (gen_writeFile(folder + "/" + name, bytes) != 0) {
        fprintf(stderr, "fuzz_seeds: cannot write %s/%s\n", folder.c_str(), name.c_str());
        ++failures;
    }
}

// The bytes are stored exactly as in the string: no terminating zero is added, and the text's
// length is the file's length.
void putText(const std::string& target, const std::string& name, const std::string& text) {
    put(target, name, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> textBytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// A raw deflate stream (no zlib header) of `data` at `level` with `strategy`.
std::vector<uint8_t> rawDeflate(const std::vector<uint8_t>& data, int level,
                                int strategy = Z_DEFAULT_STRATEGY) {
    // Zeroed because zlib reads the allocator fields in deflateInit2; null there selects its
    // default allocators.
    z_stream stream{};
    // Negative window bits ask for raw deflate with a 32 KiB window, without the zlib header and
    // checksum.
    deflateInit2(&stream, level, Z_DEFLATED, -15, 8, strategy);
    // deflateBound must follow deflateInit2, as it depends on the chosen settings. With this much
    // room a single Z_FINISH call completes the stream, so no output loop is needed.
    std::vector<uint8_t> out(deflateBound(&stream, uLong(data.size())) + 16);
    // The cast is only for zlib's non-const next_in; deflate reads the input and does not change
    // it.
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = uInt(data.size());
    stream.next_out = out.data();
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    // Cuts the worst-case buffer down to the bytes really produced.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Makes exactly `count` bytes of repetitive, word-like text, which gives deflate both literals and
// matches. The generator starts from a fixed seed, so each build writes the same bytes.
std::vector<uint8_t> sampleText(size_t count) {
    static const char* words[] = {"wall ", "sector ", "sprite ", "tile ", "\n", "palette ", "0123 "};
    std::vector<uint8_t> out;
    uint32_t seed = 7;
    while (out.size() < count) {
        // Unsigned arithmetic wraps at 32 bits. The word is chosen from the upper half because the
        // low bits of such a generator repeat quickly. The first step gives 3429651764, whose
        // upper half 52332 is a multiple of 7, so the text starts with "wall ".
        seed = seed * 1103515245 + 12345;
        const char* word = words[(seed >> 16) % 7];
        out.insert(out.end(), word, word + strlen(word));
    }
    // The last word may run past `count`; the excess is cut off, possibly in mid-word.
    out.resize(count);
    return out;
}

// One file for zipArchive. `data` is the plain content even when `deflated` is set; compression
// happens while the archive is built.
struct ZipMember {
    std::string name;
    std::vector<uint8_t> data;
    bool deflated;
};

// A ZIP archive of the members, local headers then the central directory, no comment.
std::vector<uint8_t> zipArchive(const std::vector<ZipMember>& members) {
    // Both headers of a member are built in one pass, the central ones in a separate buffer,
    // because the directory has to follow the last member's data. For one stored 3-byte member
    // named "a", the local part takes 30 + 1 + 3 = 34 bytes, the directory 46 + 1 = 47, and the
    // end record starts at 81.
    std::vector<uint8_t> out, central;
    GenBytes file{out}, dir{central};
    for (const ZipMember& member : members) {
        const std::vector<uint8_t> stored = member.deflated ? rawDeflate(member.data, 6) : member.data;
        // The CRC covers the plain data, not the stored bytes. For an empty member it is 0,
        // whether or not the vector's pointer is null.
        const uint32_t crc = uint32_t(crc32(0, member.data.data(), uInt(member.data.size())));
        // Taken before the local header is written, since the directory entry must point at that
        // header's first byte.
        const uint32_t offset = uint32_t(out.size());
        file.u32(0x04034b50);
        // Version needed, flags, method (8 for deflate, 0 for stored), time and date. The sizes
        // that follow are in the order stored, then plain.
        file.u16(20), file.u16(0), file.u16(member.deflated ? 8 : 0), file.u16(0), file.u16(0);
        file.u32(crc), file.u32(uint32_t(stored.size())), file.u32(uint32_t(member.data.size()));
        file.u16(uint32_t(member.name.size())), file.u16(0);
        file.bytes(member.name.data(), member.name.size());
        file.bytes(stored.data(), stored.size());
        dir.u32(0x02014b50);
        dir.u16(20), dir.u16(20), dir.u16(0), dir.u16(member.deflated ? 8 : 0), dir.u16(0), dir.u16(0);
        dir.u32(crc), dir.u32(uint32_t(stored.size())), dir.u32(uint32_t(member.data.size()));
        // Lengths of name, extra field and comment, then disk number and internal attributes. The
        // next line adds the external attributes and the local header's offset.
        dir.u16(uint32_t(member.name.size())), dir.u16(0), dir.u16(0), dir.u16(0), dir.u16(0);
        dir.u32(0), dir.u32(offset);
        dir.bytes(member.name.data(), member.name.size());
    }
    // Must be read before the directory is appended: the end record needs the position where it
    // starts.
    const uint32_t centralStart = uint32_t(out.size());
    out.insert(out.end(), central.begin(), central.end());
    file.u32(0x06054b50);
    // Disk numbers, then the member count twice: for this disk and for the whole archive, which
    // are equal in a single-part file.
    file.u16(0), file.u16(0), file.u16(uint32_t(members.size())), file.u16(uint32_t(members.size()));
    file.u32(uint32_t(central.size())), file.u32(centralStart), file.u16(0);
    return out;
}

// Writes the same set of maps for whichever target is named, as more than one fuzzer reads maps.
void mapSeeds(const std::string& target) {
    // Covers both sides of the readers' split: corruptcheck_fuzz tries one loader first and falls
    // back to the one for old versions 5 and 6.
    for (int version = 5; version <= 9; ++version)
        put(target, "box" + std::to_string(version) + ".map", genmap_write(genmap_boxRoom(), version));
    put(target, "tworooms.map", genmap_write(genmap_twoRooms()));
    put(target, "hole.map", genmap_write(genmap_sectorWithHole()));
    put(target, "stacked.map", genmap_write(genmap_stackedRooms()));
    put(target, "grid16.map", genmap_write(genmap_grid(16)));
    put(target, "ring.map", genmap_write(genmap_ring(8, 4096)));
    GenMap sloped = genmap_slopedRooms(2, 2);
    genmap_fillSprites(sloped, 12);
    put(target, "sloped.map", genmap_write(sloped));
    put(target, "windows.map", genmap_write(genmap_roomsWithWindows(2, 1)));
}

// Sets only the magic flag and the tiles; the other fields keep GenArt's defaults.
GenArt artFile(bool magic, std::vector<GenTile> tiles) {
    GenArt art;
    art.magic = magic;
    art.tiles = std::move(tiles);
    return art;
}

void artSeeds() {
    put("art_fuzz", "magic.art", genart_write(artFile(true, {genart_patternTile(8, 4)})));
    put("art_fuzz", "plain.art", genart_write(artFile(false, {genart_patternTile(8, 4)})));
    // Default-constructed tiles, for a file whose table has entries without a patterned picture.
    put("art_fuzz", "empty.art", genart_write(artFile(false, {GenTile{}, GenTile{}})));
    GenArt several = artFile(true, {});
    // Each tile gets its own size and animation word: the first is 2 x 9, the last 14 x 5. The
    // third and fourth animWord arguments run from -2 to 2 and back, so both signs occur.
    for (int i = 0; i < 5; ++i)
        several.tiles.push_back(genart_patternTile(int16_t(2 + i * 3), int16_t(9 - i), uint8_t(i),
                                                   genart_animWord(i, i % 4, i - 2, 2 - i, i)));
    put("art_fuzz", "several.art", genart_write(several));
}

void paletteSeeds() {
    // One palette goes through both writers, so the two layouts carry the same content.
    const GenPalette palette = genpal_default(32);
    put("palette_fuzz", "current.dat", genpal_write(palette));
    put("palette_fuzz", "old.dat", genpal_writeOld(palette));
    GenPalette extra = genpal_default(16);
    // The palette's own translucency table is reused as the contents of the extra one.
    extra.extraTables.push_back({1, extra.translucency});
    extra.lognumalphatabs = 2;
    put("palette_fuzz", "extra.dat", genpal_write(extra));
}

void modelSeeds() {
    put("md3_fuzz", "cube.md3", genmd3_write(genmd3_cube({"idle", "walk1", "walk2"})));
    // Sixteen letters, the full width of the name field in an MD3 frame.
    GenMd3 two = genmd3_cube({"ABCDEFGHIJKLMNOP"});
    two.surfaces.push_back(two.surfaces[0]);
    two.surfaces[1].shaderCount = 1;
    two.tagCount = 1;
    put("md3_fuzz", "two-surfaces.md3", genmd3_write(two));
    // Only a frame name is given; no surface is added here, unlike in the two seeds above.
    GenMd3 bare;
    bare.frameNames = {"a"};
    put("md3_fuzz", "bare.md3", genmd3_write(bare));
    put("md2_fuzz", "pyramid.md2", genmd2_write(genmd2_pyramid({"stand", "crouch", "run"})));
    GenMd2 skinless = genmd2_pyramid({"only"});
    // The skins and the GL command count are dropped together, leaving the rest of the pyramid as
    // generated.
    skinless.skins.clear();
    skinless.glCommandCount = 0;
    put("md2_fuzz", "skinless.md2", genmd2_write(skinless));
}

void kvxSeeds() {
    GenKvx kvx;
    // Two levels, the second half the size of the first along each axis, as in a mip chain.
    kvx.levels = {genkvx_box(4, 4, 4, {1, 2}), genkvx_box(2, 2, 2, {3})};
    // 768 is 256 colours of three components; the remainder keeps each component within 0 to 63.
    for (int i = 0; i < 768; ++i)
        kvx.palette[i] = uint8_t(i % 64);
    put("kvx_fuzz", "box.kvx", genkvx_write(kvx));
    GenKvx one;
    one.levels = {genkvx_box(3, 5, 2, {7, 8, 9})};
    put("kvx_fuzz", "one.kvx", genkvx_write(one));
    // Just the 768 bytes of a palette with no voxel data before it, the smallest case for a reader
    // that finds the palette at the file's end.
    put("kvx_fuzz", "palette-only.kvx", std::vector<uint8_t>(768, 9));
    put("kvxmesh_fuzz", "box.kvx", genkvx_write(kvx));
    put("kvxmesh_fuzz", "one.kvx", genkvx_write(one));
}

void voxelMeshSeeds() {
    // Every third cell, starting with the first, becomes 255 and the others take their own index:
    // 255, 1, 2, 255, 4, 5 and so on.
    GenVox vox = genvox_empty(4, 3, 5);
    for (size_t i = 0; i < vox.cells.size(); i++)
        vox.cells[i] = i % 3 ? uint8_t(i) : 255;
    put("vox_fuzz", "mixed.vox", genvox_write(vox));
    put("vox_fuzz", "one.vox", genvox_write(genvox_empty(1, 1, 1)));
    // A 2 x 3 base gives six columns. The first gets two voxels with a gap between them, the last
    // gets one, and those between stay empty.
    GenKv6 kv6 = genkv6_empty(2, 3, 6);
    kv6.columns[0].push_back({0x102030, 0, 0x3F, 0});
    kv6.columns[0].push_back({0x405060, 4, 0x2F, 0});
    kv6.columns[5].push_back({0x708090, 5, 0x3F, 0});
    put("kv6_fuzz", "column.kv6", genkv6_write(kv6));
}

void groupSeeds() {
    // The same entries go into each container: two with text and one of zero length, so that an
    // entry with nothing to read is covered.
    const std::vector<GenGroupEntry> entries = {gengroup_textEntry("README.TXT", "a group entry\n"),
                                                gengroup_textEntry("E1L1.MAP", "not really a map"),
                                                {"EMPTY.DAT", {}}};
    put("grp_fuzz", "plain.grp", gengroup_writeGrp(entries));
    GenSsiHeader v1, v2;
    v2.version = 2;
    v2.secondText = "second";
    put("grp_fuzz", "v1.ssi", gengroup_writeSsi(entries, v1));
    put("grp_fuzz", "v2.ssi", gengroup_writeSsi(entries, v2));
    // A group whose only entry is a complete group, which lets grp_fuzz reach its step of adding
    // entries as groups.
    put("grp_fuzz", "nested.grp", gengroup_writeGrp({{"INNER.GRP", gengroup_writeGrp(entries)}}));
}

// Aims at the different block types of deflate. Level 0 yields stored blocks, Z_FIXED rules out
// dynamic Huffman tables, and Z_RLE on 5000 equal bytes gives matches at distance 1 that overlap
// their own output. The empty input leaves little more than an end-of-block code.
void deflateSeeds() {
    const std::vector<uint8_t> text = sampleText(3000);
    put("inflate_fuzz", "stored.bin", rawDeflate(text, 0));
    put("inflate_fuzz", "level1.bin", rawDeflate(text, 1));
    put("inflate_fuzz", "level9.bin", rawDeflate(text, 9));
    put("inflate_fuzz", "fixed.bin", rawDeflate(text, 6, Z_FIXED));
    put("inflate_fuzz", "runs.bin", rawDeflate(std::vector<uint8_t>(5000, 'a'), 9, Z_RLE));
    put("inflate_fuzz", "empty.bin", rawDeflate({}, 6));

    // Covers a stored member, a deflated one, and an empty one that is still marked as deflated
    // and has a folder in its name.
    put("zip_fuzz", "mixed.zip",
        zipArchive({{"stored.txt", sampleText(500), false},
                    {"deflated.txt", sampleText(4000), true},
                    {"Maps/Empty.map", {}, true}}));
    put("zip_fuzz", "one.zip", zipArchive({{"a.cfg", textBytes("bind q quit\n"), true}}));
}

void scriptSeeds() {
    putText("tokenizer_fuzz", "def.def",
            "// a definition file\n"
            "define PLAYER 1405\n"
            "texture PLAYER { pal 0 { file \"textures/player.png\" alphacut 0.32 } }\n"
            "tilefromtexture 3000 { file \"a b.png\" xoffset -4 yoffset 0x10 }\n"
            "/* block\ncomment */ model \"m.md3\" { scale 1.5e2 shade -3 frame { name \"f\" tile 0 } }\n");
    // Includes a hex value wider than 32 bits, an exponent beyond the range of double, a leading
    // zero and a word that is no number.
    putText("tokenizer_fuzz", "numbers.def", "1 -2 0x7fffffff 0x123456789 3.25 -0.5e-3 1e400 010 abc\n");
    // The quoted brace must not close the block, and the last block is left open at the end of the
    // text.
    putText("tokenizer_fuzz", "braces.def", "a { b { c } d } { \"}\" } e {\n");
    // A quoted string running over a line break, a backslash at a line's end, an escaped quote,
    // and CRLF line ends.
    putText("tokenizer_fuzz", "quotes.def", "\"unterminated\nnext\" line\\\n\"esc\\\"aped\" \r\n\r\n");

    // No alias that runs itself twice: each run of one costs the whole command budget, which would slow
    // the fuzzer to a few runs a second (the budget has its own tests).
    putText(
        "def_fuzz", "tiles.def",
        "dummytile 5 16 16\ncopytile 6 { tile 5 pal 0 }\ntilefromtexture 7 { file \"one.art\" xoff 3 }\n");
    // def_fuzz stores its input as fuzz.def, so this script includes itself.
    putText("def_fuzz", "include.def", "include \"fuzz.def\"\ndefine T 12\ndummytile T 4 4\n");
    putText("def_fuzz", "mapinfo.def",
            "mapinfo { mapart \"m_XX.ART\" mapmd4 \"000102030405060708090a0b0c0d0e0f\" }\n"
            "tilefont 100 { chr \"A\" 101 }\nlocalization en { text K \"v\" }\n");
    // one.art exists in def_fuzz's folder, but none.png is not written there, so both a found and
    // a missing image occur. Tile 40000 and the backwards range 6 to 5 exercise the range
    // handling.
    putText(
        "def_fuzz", "textures.def",
        "texture 5 {\n pal 0 { file one.art scale 2 alphacut 0.5 orig_sizex 8 orig_sizey 4 indexed }\n"
        " detail { file one.art scale 2 }\n glow { file one.art alphacut }\n normal { file none.png }\n}\n"
        "tile 40000 { pal 252 { } }\ndefinetexture 6 1 0 0 8 8 one.art\nundeftexture 5\nundeftexturerange 6 "
        "5\n"
        "skybox { tile 3 pal 1 ft one.art rt one.art bk one.art lf one.art up one.art dn one.art nocompress "
        "}\n"
        "defineskybox 4 0 0 one.art one.art one.art one.art one.art one.art\n"
        "highpalookup { basepal 0 pal 1 file one.art }\n"
        "multipsky -1 { horizfrac 32768 yoffset 3 lognumtiles 2 panel 1 2 tile 3 16 yscale 65536 }\n");
    putText(
        "def_fuzz", "models.def",
        "model m.md3 {\n scale 2 shade 1 zadd 0.5 yoffset 1 flags 3\n frame { name a tile0 4 tile1 6 pal 2 "
        "smoothduration 2 }\n skin { file one.art surf 1 nocompress }\n frame { frame b tile 7 }\n"
        " detail { file one.art scale 4 }\n glow { file one.art }\n anim { frame0 a frame1 b fps 10 flags 1 "
        "}\n"
        " hud { tile 4 xadd 1 angadd 512 fov 90 hide nobob flipped nodepth }\n}\n"
        "model n.md3 { frame { name a tile 40000 } }\ndefinemodel m.md2 1.0 0\ndefinemodelframe a 1 2\n"
        "definemodelanim a b 5 0\nselectmodelskin 300\ndefinemodelskin 0 one.art\nundefmodel 4\n"
        "undefmodelrange 1 5\nundefmodelof 3\n");
    // v.kvx is the palette-only file that def_fuzz writes beside the script. The last block gives
    // tile1 without a preceding tile0.
    putText(
        "def_fuzz", "voxels.def",
        "definevoxel v.kvx\ndefinevoxeltiles 1 3\nvoxel v.kvx { tile 5 tile0 8 tile1 9 ifmatch { size 8 4 } "
        "tile 0 scale 2 notrans }\nvoxel v.kvx { tile1 5 }\ndefinevoxeltiles 1 2\n");

    // The alias `cycle` redefines itself while it is running, so its second call runs `x` instead.
    // The last line calls an alias that has just been removed.
    putText("console_fuzz", "aliases.cfg",
            "alias a \"echo a; f_int 5\"\na\nalias cycle \"alias cycle x; echo hi\"\ncycle\ncycle\n"
            "unalias a\na\n");
    // The f_ names are those console_fuzz registers. -1 and 1e300 fall outside the registered
    // ranges, and nan compares false with any limit.
    putText("console_fuzz", "cvars.cfg",
            "f_int 7\nf_int\nf_uint -1\nf_bool 1\ntoggle f_bool\nf_float 2.5\nf_float nan\n"
            "f_double 1e300\nf_string \"a long quoted \\\"text\\\"\"\nhelp f_int\nlistsymbols\n");
    // Separators appear outside quotes, inside them and after a comment mark; the rest are missing
    // files and unknown names.
    putText("console_fuzz", "lines.cfg",
            "echo one;echo two ; // comment; echo three\n\"f_command\" \"a;b\" c\\\" d\nhistory\nclear\n"
            "exec /nonexistent.cfg\nfileinfo /nonexistent\nnosuch command\ngamefunc_jump\n");
}

// The game's voxel list and group-file cache.
void gameSeeds() {
    // The last line has no newline and uses the highest numbers, tile 30719 and slot 2047; a.kvx
    // is named twice.
    putText("voxellist_fuzz", "list.txt", "5 3 a.kvx\n# comment\n7 4 b.kvx # tail\n30719 2047 a.kvx");
    // The middle line lacks its file name and stands between two complete ones.
    putText("voxellist_fuzz", "incomplete.txt", "1 2 a.kvx\n7 8\n9 10 a.kvx\n");
    putText("grpcache_fuzz", "cache.txt",
            "\"a.grp\" 5 1700000000 -233149643\n\"b.dat\" 5 0 1234\n\"gone.grp\" 9 9 9\n");
    // The tag help: two bytes of tag (500, 999) before the help text.
    putText("taghelp_fuzz", "tag500.txt",
            std::string("\xF4\x01", 2) + "@TAG499\nno#\n@tag500\nfirst\nlast#\n@TAG501");
    // The tag is stored low byte first: 0xE7 + 3 * 256 = 999. The text ends right after an '@', so
    // a tag search meets the end of the input there.
    putText("taghelp_fuzz", "tag999.txt",
            std::string("\xE7\x03", 2) + "text @TAG999 key\n" + std::string(200, 'x') + "@");
    putText("grpcache_fuzz", "garbage.txt", "\"a.grp\" five 1 2\n\"b.dat\" 5 1 2\n");
}

// The texture cache fuzzer's input: settings byte, u32 index length, index text, data file.
std::vector<uint8_t> texcacheInput(uint8_t settings, const std::string& index,
                                   const std::vector<uint8_t>& data) {
    // The explicit index length marks where the index text ends and the data begins. It is written
    // low byte first: 300 becomes 2C 01 00 00.
    std::vector<uint8_t> out = {settings};
    const uint32_t length = uint32_t(index.size());
    for (int i = 0; i < 4; i++)
        out.push_back(uint8_t(length >> (8 * i)));
    out.insert(out.end(), index.begin(), index.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

void putLe32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; i++)
        out.push_back(uint8_t(value >> (8 * i)));
}

// A texture entry written from the format: header, then per level from w x h to 1 x 1 a mip header and
// the plain planes (alpha for DXT5, endpoints, indices) of patterned blocks.
std::vector<uint8_t> texcacheTextureEntry(uint32_t format, int32_t w, int32_t h, int32_t flags) {
    std::vector<uint8_t> out = {'L', 'Z', '4', '1'};
    putLe32(out, uint32_t(w));
    putLe32(out, uint32_t(h));
    putLe32(out, uint32_t(flags));
    putLe32(out, 0);
    // Formats with an alpha plane take 16 bytes a block, the others 8.
    const bool alpha = format == 0x83F3 || format == 0x83F2;
    for (;;) {
        // Sizes are rounded up to whole 4 x 4 blocks, so a 2 x 1 level still has one block.
        const uint32_t blocks = uint32_t((w + 3) / 4 * ((h + 3) / 4));
        putLe32(out, blocks * (alpha ? 16 : 8));
        putLe32(out, format);
        putLe32(out, uint32_t(w));
        putLe32(out, uint32_t(h));
        putLe32(out, 0);
        putLe32(out, 1);
        // The planes add up to the size written in the mip header: 8 + 4 + 4 or 4 + 4 bytes a
        // block. An absent alpha plane is skipped without even a length.
        const uint32_t planes[3] = {alpha ? blocks * 8 : 0, blocks * 4, blocks * 4};
        for (uint32_t plane : planes) {
            if (plane == 0) continue;
            putLe32(out, plane);
            for (uint32_t i = 0; i < plane; i++)
                out.push_back(uint8_t(i * 37 + plane));
        }
        // Tested after the level is written, so 1 x 1 is included. Each side stops at 1 on its
        // own: 16 x 8 gives 8 x 4, 4 x 2, 2 x 1 and 1 x 1, five levels in all.
        if (w < 2 && h < 2) break;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return out;
}

// A voxel mesh entry: counts, then an LZ4 block holding only literals (a valid block of one sequence).
std::vector<uint8_t> texcacheVoxelEntry(int32_t quads, int32_t w, int32_t h) {
    // 104 bytes a quad plus 4 a texel. For 3 quads and a 4 x 2 picture that is 312 + 32 = 344.
    const uint32_t plain = uint32_t(quads) * 104 + uint32_t(w * h) * 4;
    std::vector<uint8_t> block;
    // The token's high half holds the literal count, with 15 meaning that more length bytes
    // follow. 344 becomes F0, 255, 74, as 15 + 255 + 74 = 344.
    block.push_back(uint8_t(plain >= 15 ? 0xF0 : plain << 4));
    if (plain >= 15) {
        uint32_t rest = plain - 15;
        for (; rest >= 255; rest -= 255)
            block.push_back(255);
        // Needed even when it is 0, because a byte below 255 is what ends the length.
        block.push_back(uint8_t(rest));
    }
    for (uint32_t i = 0; i < plain; i++)
        block.push_back(uint8_t(i * 13));
    std::vector<uint8_t> out;
    putLe32(out, uint32_t(quads));
    putLe32(out, uint32_t(w));
    putLe32(out, uint32_t(h));
    putLe32(out, uint32_t(block.size()));
    out.insert(out.end(), block.begin(), block.end());
    return out;
}

void texcacheSeeds() {
    const std::string header = "// automatically generated by the engine, DO NOT MODIFY!\n";
    const std::vector<uint8_t> dxt1 = texcacheTextureEntry(0x83F1, 16, 8, 0x2 | 0x8);
    const std::vector<uint8_t> dxt5 = texcacheTextureEntry(0x83F3, 8, 8, 0x4 | 0x8); // planes plain, flag 4
    const std::vector<uint8_t> voxel = texcacheVoxelEntry(3, 4, 2);
    // The entries must be joined in the order the index below assumes, since each offset is the
    // sum of the sizes before it. The sizes are 284, 276 and 363, so the offsets are 0, 284 and
    // 560.
    std::vector<uint8_t> data = dxt1;
    data.insert(data.end(), dxt5.begin(), dxt5.end());
    data.insert(data.end(), voxel.begin(), voxel.end());
    const std::string index = header + "0a1b2c3d 0 " + std::to_string(dxt1.size()) + "\n5eed5eed " +
                              std::to_string(dxt1.size()) + " " + std::to_string(dxt5.size()) + "\nf00d " +
                              std::to_string(dxt1.size() + dxt5.size()) + " " + std::to_string(voxel.size()) +
                              "\n";
    // The first three seeds differ only in the settings byte, so one cache is read in three ways.
    // The last has an index line without its size.
    put("texcache_fuzz", "plain.bin", texcacheInput(0x2, index, data));
    put("texcache_fuzz", "compressed.bin", texcacheInput(0x3, index, data));
    put("texcache_fuzz", "unmapped.bin", texcacheInput(0x0, index, data));
    put("texcache_fuzz", "badindex.bin", texcacheInput(0x2, header + "0a1b2c3d 0\n", data));
}

} // namespace

int main(int argc, char** argv) {
    // Status 2 marks wrong usage, apart from 1 for seeds that could not be written.
    if (argc != 2) {
        fprintf(stderr, "usage: fuzz_seeds OUTDIR\n");
        return 2;
    }
    // Must be set before the first seed function, as put builds each path from it.
    outDir = argv[1];
    mapSeeds("mapfile_fuzz");
    mapSeeds("corruptcheck_fuzz");
    artSeeds();
    paletteSeeds();
    kvxSeeds();
    voxelMeshSeeds();
    modelSeeds();
    groupSeeds();
    deflateSeeds();
    scriptSeeds();
    gameSeeds();
    texcacheSeeds();
    return failures ? 1 : 0;
}
