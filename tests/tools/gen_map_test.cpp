// The map writer checked against an independent reader: a Python script that unpacks the file with
// struct layouts of its own, converts old records the way a reader does, and checks the geometry.

#include "tests/support/fixture.h"
#include "tests/tools/gen_python.h"
#include "tools/gen/gen.h"

#include <cstring>
#include <random>

namespace {

// Writes maps in versions 5 to 9 and compares what the script reads with the records in memory.
// Control runs from a map builder through readBack to the script, whose printed values go back
// into a map keyed by kind, index and field name. For versions 5 and 6 the script first converts
// old records to the new set of fields, so one set of field tables serves all versions. It also
// checks loops, winding, wall partners, stacked links and sprite positions; a broken rule raises
// the printed problem count and leaves the exit status at 0. Mode "all" adds every field to the
// summary.
const char* mapReaderScript = R"PY(
import struct, sys

NEW = {
    'sector': ('<hhiiHHhhbBBBhhbBBBBBhhh',
               'wallptr wallnum ceilingz floorz ceilingstat floorstat ceilingpicnum ceilingheinum '
               'ceilingshade ceilingpal ceilingxpanning ceilingypanning floorpicnum floorheinum floorshade '
               'floorpal floorxpanning floorypanning visibility fogpal lotag hitag extra'),
    'wall': ('<iihhhHhhbBBBBBhhh',
             'x y point2 nextwall nextsector cstat picnum overpicnum shade pal xrepeat yrepeat xpanning '
             'ypanning lotag hitag extra'),
    'sprite': ('<iiiHhbBBBBBbbhhhhhhhhhh',
               'x y z cstat picnum shade pal clipdist blend xrepeat yrepeat xoffset yoffset sectnum statnum '
               'ang owner xvel yvel zvel lotag hitag extra'),
}
OLD_SECTOR = ('<hhhhhhiibbBBBBBBBBBhhh',
              'wallptr wallnum ceilingpicnum floorpicnum ceilingheinum floorheinum ceilingz floorz '
              'ceilingshade floorshade ceilingxpanning floorxpanning ceilingypanning floorypanning '
              'ceilingstat floorstat ceilingpal floorpal visibility lotag hitag extra')
LAYOUTS = {
    5: {'sector': OLD_SECTOR,
        'wall': ('<iihhhbHBBBBhh4xhhh',
                 'x y point2 picnum overpicnum shade cstat xrepeat yrepeat xpanning ypanning nextsector '
                 'nextwall lotag hitag extra'),
        'sprite': ('<iiiBbBBhhhhhhhhhhh',
                   'x y z cstat shade xrepeat yrepeat picnum ang xvel yvel zvel owner sectnum statnum lotag '
                   'hitag extra')},
    6: {'sector': OLD_SECTOR,
        'wall': ('<iihhhhhbBHBBBBhhh',
                 'x y point2 nextsector nextwall picnum overpicnum shade pal cstat xrepeat yrepeat xpanning '
                 'ypanning lotag hitag extra'),
        'sprite': ('<iiiHbBBBBbbhhhhhhhhhhh',
                   'x y z cstat shade pal clipdist xrepeat yrepeat xoffset yoffset picnum ang xvel yvel zvel '
                   'owner sectnum statnum lotag hitag extra')},
    7: NEW, 8: NEW, 9: NEW,
}
SIZES = {5: (37, 35, 38), 6: (37, 32, 43), 7: (40, 32, 44), 8: (40, 32, 44), 9: (40, 32, 44)}

data = open(sys.argv[1], 'rb').read()
mode = sys.argv[2]
pos = 0
def take(fmt):
    global pos
    values = struct.unpack_from(fmt, data, pos)
    pos += struct.calcsize(fmt)
    return values

version, sx, sy, sz, sang, ssect = take('<iiiihh')
layout = LAYOUTS[version]
for kind, size in zip(('sector', 'wall', 'sprite'), SIZES[version]):
    assert struct.calcsize(layout[kind][0]) == size, kind

def records(kind):
    count, = take('<H')
    fmt, names = layout[kind]
    return [dict(zip(names.split(), take(fmt))) for _ in range(count)]

sectors = records('sector')
walls = records('wall')
sprites = records('sprite')

def clamp16(v):
    return max(-32768, min(32767, v))

# The first sector in index order whose wall range holds a wall.
owners = [-1] * len(walls)
for i in range(len(sectors) - 1, -1, -1):
    s = sectors[i]
    for w in range(max(0, s['wallptr']), min(len(walls), s['wallptr'] + s['wallnum'])):
        owners[w] = i
def sector_of(w):
    return owners[w] if 0 <= w < len(walls) else -1

if version <= 6:
    for s in sectors:
        for cf in ('ceiling', 'floor'):
            s[cf + 'heinum'] = clamp16(s[cf + 'heinum'] * 32) if s[cf + 'stat'] & 2 else 0
        s['fogpal'] = 0
    for i, w in enumerate(walls):
        if version == 5:
            owner = sector_of(i)
            w['pal'] = sectors[owner]['floorpal'] if owner >= 0 else 0
    for p in sprites:
        p['blend'] = 0
        if version == 5:
            p['clipdist'] = 32
            p['xoffset'] = p['yoffset'] = 0
            s = sectors[p['sectnum']] if 0 <= p['sectnum'] < len(sectors) else None
            p['pal'] = 0 if s is None else (s['ceilingpal'] if s['ceilingstat'] & 1 else s['floorpal'])

print('version', version)
print('start.x', sx); print('start.y', sy); print('start.z', sz)
print('start.angle', sang); print('start.sector', ssect)
print('numsectors', len(sectors)); print('numwalls', len(walls)); print('numsprites', len(sprites))
print('trailing', len(data) - pos)

# Geometry checks, independent of the writer. Records of random test data may make them fail;
# that is reported as a problem, not as a failed script.
problems = []
loops = 0
bunches = set()
outside = 0
def check():
    global loops, outside
    def area2(loop):
        return sum(walls[a]['x'] * walls[b]['y'] - walls[b]['x'] * walls[a]['y']
                   for a, b in zip(loop, loop[1:] + loop[:1]))
    for si, s in enumerate(sectors):
        first, end = s['wallptr'], s['wallptr'] + s['wallnum']
        w = first
        loopindex = 0
        while w < end:
            loop = [w]
            n = walls[w]['point2']
            while n != loop[0]:
                if not (first <= n < end) or n in loop:
                    problems.append('sector %d: loop from wall %d leaves the sector' % (si, loop[0]))
                    break
                loop.append(n)
                n = walls[n]['point2']
            else:
                a = area2(loop)
                if (loopindex == 0) != (a > 0):
                    problems.append('sector %d: loop %d has the wrong winding' % (si, loopindex))
            loops += 1
            loopindex += 1
            w = max(loop) + 1
    for wi, w in enumerate(walls):
        nw = w['nextwall']
        if nw < 0:
            if w['nextsector'] != -1:
                problems.append('wall %d: nextsector without nextwall' % wi)
            continue
        o = walls[nw]
        if o['nextwall'] != wi or w['nextsector'] != sector_of(nw) or o['nextsector'] != sector_of(wi):
            problems.append('wall %d: partner %d does not point back' % (wi, nw))
        p2, op2 = walls[w['point2']], walls[o['point2']]
        if (w['x'], w['y'], p2['x'], p2['y']) != (op2['x'], op2['y'], o['x'], o['y']):
            problems.append('wall %d: partner %d is not the same segment reversed' % (wi, nw))
    for si, s in enumerate(sectors):
        if s['ceilingstat'] & 0x400:
            bunches.add(s['ceilingxpanning'])
    for wi, w in enumerate(walls):
        if w['cstat'] & 0x400:
            up = w['lotag']
            below, above = sectors[sector_of(wi)], sectors[sector_of(up)]
            if not (below['ceilingstat'] & 0x400 and above['floorstat'] & 0x400 and
                    below['ceilingxpanning'] == above['floorxpanning']):
                problems.append('wall %d: ceiling link %d is not across one bunch' % (wi, up))
            if not (walls[up]['cstat'] & 0x800) or walls[up]['extra'] != wi:
                problems.append('wall %d: ceiling link %d does not link back' % (wi, up))
            if (w['x'], w['y']) != (walls[up]['x'], walls[up]['y']):
                problems.append('wall %d: ceiling link %d lies elsewhere' % (wi, up))
    def inside(p, si):
        s = sectors[si]
        hit = False
        for w in range(s['wallptr'], s['wallptr'] + s['wallnum']):
            a, b = walls[w], walls[walls[w]['point2']]
            if (a['y'] > p['y']) != (b['y'] > p['y']):
                x = a['x'] + (p['y'] - a['y']) * (b['x'] - a['x']) / (b['y'] - a['y'])
                if p['x'] < x:
                    hit = not hit
        return hit
    outside = sum(1 for p in sprites if not (0 <= p['sectnum'] < len(sectors) and inside(p, p['sectnum'])))

try:
    check()
except Exception as error:
    problems.append('check failed: %r' % error)
print('loops', loops)
print('bunches', len(bunches))
print('spritesOutside', outside)
print('problems', len(problems))
for line in problems[:20]:
    print('#', line)

if mode == 'all':
    for kind, items in (('sector', sectors), ('wall', walls), ('sprite', sprites)):
        for i, r in enumerate(items):
            for k, v in r.items():
                print('%s.%d.%s %d' % (kind, i, k, v))
)PY";

// Pairs a field's printed name with a getter that widens it to long long, so fields of different
// integer types can share one table and one comparison.
template <class Record> struct Field {
    // Must equal the name in the script's layout, because the lookup key is built from it.
    const char* name;
    long long (*get)(const Record&);
};
// #f turns the member name into the string, so name and getter cannot drift apart. The lambda
// captures nothing, which lets it convert to the plain function pointer in Field.
#define FIELD(Record, f)                                                                                     \
    Field<Record> {                                                                                          \
#f, [](const Record& r) -> long long { return r.f; }                                                 \
    }

// The order of the rows does not matter, since values are looked up by name, but a field missing
// here is not compared. fogpal is not in the old layouts; the script adds it as 0 so that the
// table works for versions 5 and 6 too.
const Field<GenSector> sectorFields[] = {
    FIELD(GenSector, wallptr),       FIELD(GenSector, wallnum),         FIELD(GenSector, ceilingz),
    FIELD(GenSector, floorz),        FIELD(GenSector, ceilingstat),     FIELD(GenSector, floorstat),
    FIELD(GenSector, ceilingpicnum), FIELD(GenSector, ceilingheinum),   FIELD(GenSector, ceilingshade),
    FIELD(GenSector, ceilingpal),    FIELD(GenSector, ceilingxpanning), FIELD(GenSector, ceilingypanning),
    FIELD(GenSector, floorpicnum),   FIELD(GenSector, floorheinum),     FIELD(GenSector, floorshade),
    FIELD(GenSector, floorpal),      FIELD(GenSector, floorxpanning),   FIELD(GenSector, floorypanning),
    FIELD(GenSector, visibility),    FIELD(GenSector, fogpal),          FIELD(GenSector, lotag),
    FIELD(GenSector, hitag),         FIELD(GenSector, extra),
};
// A version 5 wall stores no pal; the script fills it in from the floor of the owning sector
// before printing.
const Field<GenWall> wallFields[] = {
    FIELD(GenWall, x),          FIELD(GenWall, y),        FIELD(GenWall, point2),  FIELD(GenWall, nextwall),
    FIELD(GenWall, nextsector), FIELD(GenWall, cstat),    FIELD(GenWall, picnum),  FIELD(GenWall, overpicnum),
    FIELD(GenWall, shade),      FIELD(GenWall, pal),      FIELD(GenWall, xrepeat), FIELD(GenWall, yrepeat),
    FIELD(GenWall, xpanning),   FIELD(GenWall, ypanning), FIELD(GenWall, lotag),   FIELD(GenWall, hitag),
    FIELD(GenWall, extra),
};
// blend is missing from versions 5 and 6, and pal, clipdist, xoffset and yoffset also from version
// 5. The script supplies them all, so every row finds a value.
const Field<GenSprite> spriteFields[] = {
    FIELD(GenSprite, x),       FIELD(GenSprite, y),        FIELD(GenSprite, z),
    FIELD(GenSprite, cstat),   FIELD(GenSprite, picnum),   FIELD(GenSprite, shade),
    FIELD(GenSprite, pal),     FIELD(GenSprite, clipdist), FIELD(GenSprite, blend),
    FIELD(GenSprite, xrepeat), FIELD(GenSprite, yrepeat),  FIELD(GenSprite, xoffset),
    FIELD(GenSprite, yoffset), FIELD(GenSprite, sectnum),  FIELD(GenSprite, statnum),
    FIELD(GenSprite, ang),     FIELD(GenSprite, owner),    FIELD(GenSprite, xvel),
    FIELD(GenSprite, yvel),    FIELD(GenSprite, zvel),     FIELD(GenSprite, lotag),
    FIELD(GenSprite, hitag),   FIELD(GenSprite, extra),
};

// Needs values read in mode "all", as the summary prints no records. N is deduced from the table
// passed by reference, so a table can grow without a change here.
template <class Record, size_t N>
void expectRecords(const std::map<std::string, long long>& values, const char* kind,
                   const std::vector<Record>& records, const Field<Record> (&fields)[N]) {
    for (size_t i = 0; i < records.size(); i++) {
        for (const Field<Record>& field : fields) {
            std::string key = std::string(kind) + "." + std::to_string(i) + "." + field.name;
            // find() and not [], which would turn a missing field into a 0 that could match by
            // chance. The ASSERT below leaves only this function, so the caller still goes on to
            // its next kind of record.
            auto found = values.find(key);
            ASSERT_NE(found, values.end()) << key;
            EXPECT_EQ(found->second, field.get(records[i])) << key;
        }
    }
}

// Overwrites whole records with random bytes, so each field can take values from its full range,
// negative ones included. It changes only records that already exist, so sectors, walls and
// sprites must be added first. Links and wall ranges become meaningless too; callers that need
// them have to put them back.
template <class Record> void randomize(std::vector<Record>& records, std::mt19937& random) {
    for (Record& record : records) {
        uint8_t bytes[sizeof(Record)];
        for (uint8_t& byte : bytes)
            byte = static_cast<uint8_t>(random());
        // Copying raw bytes is valid only while the record types stay trivially copyable; a string
        // or vector member would break this.
        std::memcpy(&record, bytes, sizeof bytes);
    }
}

class GenMapTest : public OstravelTest {
protected:
    // Writes the map as `version`, reads it with the Python reader and returns its values.
    std::map<std::string, long long> readBack(const GenMap& map, int version, const char* mode = "all") {
        // Each call overwrites the same file, so a test may call this in a loop over versions or
        // maps.
        std::string path = tempDir() + "/test.map";
        // With version 0 the writer picks the version from the contents: the box room comes back
        // as 7, the stacked rooms as 9.
        EXPECT_EQ(genmap_writeFile(path, map, version), 0);
        const ToolResult run = runPython(tempDir(), mapReaderScript, shellQuote(path) + " " + mode);
        // Covers the reading of the file only. Failed geometry checks are caught in the script, so
        // tests that care must look at "problems" themselves.
        EXPECT_EQ(run.status, 0) << run.output;
        return gen_parseValues(run.output);
    }
};

} // namespace

TEST_F(GenMapTest, RecordSizesFollowTheVersionTable) {
    struct Row {
        int version, sector, wall, sprite;
    };
    // The same sizes as in the script's SIZES, which the script checks against its own struct
    // layouts. Versions 4 and 10 lie just outside the supported range and have size 0.
    constexpr Row rows[] = {{5, 37, 35, 38}, {6, 37, 32, 43}, {7, 40, 32, 44}, {8, 40, 32, 44},
                            {9, 40, 32, 44}, {4, 0, 0, 0},    {10, 0, 0, 0}};
    for (const Row& row : rows) {
        EXPECT_EQ(genmap_sectorSize(row.version), row.sector) << row.version;
        EXPECT_EQ(genmap_wallSize(row.version), row.wall) << row.version;
        EXPECT_EQ(genmap_spriteSize(row.version), row.sprite) << row.version;
    }
    // An unsupported version gives no bytes at all from the writer, and -1 when writing to a file.
    EXPECT_TRUE(genmap_write(genmap_boxRoom(), 4).empty());
    EXPECT_EQ(genmap_writeFile(tempDir() + "/bad.map", genmap_boxRoom(), 10), -1);
}

TEST_F(GenMapTest, BoxRoomIsOneClockwiseSquare) {
    GenMap map = genmap_boxRoom();
    map.startZ = -256;
    map.startAngle = 512;
    std::vector<uint8_t> bytes = genmap_write(map, 7);
    // 20 bytes of version and start position plus the 2-byte sector count make 22; then one
    // sector, the wall count, four walls and the sprite count, 194 bytes in all.
    EXPECT_EQ(bytes.size(), 22u + 40 + 2 + 4 * 32 + 2);
    auto values = readBack(map, 7);
    EXPECT_EQ(values["version"], 7);
    EXPECT_EQ(values["start.z"], -256);
    EXPECT_EQ(values["start.angle"], 512);
    EXPECT_EQ(values["numsectors"], 1);
    EXPECT_EQ(values["numwalls"], 4);
    EXPECT_EQ(values["numsprites"], 0);
    EXPECT_EQ(values["trailing"], 0);
    EXPECT_EQ(values["loops"], 1);
    EXPECT_EQ(values["problems"], 0);
    // Clockwise on screen with y downwards: top-left, top-right, bottom-right, bottom-left.
    const int32_t corners[4][2] = {{-1024, -1024}, {1024, -1024}, {1024, 1024}, {-1024, 1024}};
    for (int w = 0; w < 4; w++) {
        EXPECT_EQ(values["wall." + std::to_string(w) + ".x"], corners[w][0]);
        EXPECT_EQ(values["wall." + std::to_string(w) + ".y"], corners[w][1]);
        // The last wall points back to wall 0, which closes the loop.
        EXPECT_EQ(values["wall." + std::to_string(w) + ".point2"], (w + 1) % 4);
        EXPECT_EQ(values["wall." + std::to_string(w) + ".nextwall"], -1);
    }
}

TEST_F(GenMapTest, EveryFieldSurvivesVersions7To9) {
    // mt19937 gives the same sequence for the same seed everywhere, so a failure can be repeated.
    std::mt19937 random(1234);
    GenMap map = genmap_twoRooms();
    // Has to come before randomize, which would otherwise find no sprites to fill.
    genmap_fillSprites(map, 5);
    randomize(map.sectors, random);
    randomize(map.walls, random);
    randomize(map.sprites, random);
    map.startX = -123456;
    map.startY = 654321;
    map.startZ = -7;
    map.startAngle = 2047;
    map.startSector = 1;
    // The three versions share one record layout in the script, so the same map must come back
    // unchanged from each. The problem count is not checked, because random links do not describe
    // a valid map.
    for (int version : {7, 8, 9}) {
        SCOPED_TRACE(version);
        auto values = readBack(map, version);
        EXPECT_EQ(values["version"], version);
        EXPECT_EQ(values["start.x"], -123456);
        EXPECT_EQ(values["start.y"], 654321);
        EXPECT_EQ(values["start.angle"], 2047);
        EXPECT_EQ(values["start.sector"], 1);
        EXPECT_EQ(values["numsprites"], 5);
        EXPECT_EQ(values["trailing"], 0);
        expectRecords(values, "sector", map.sectors, sectorFields);
        expectRecords(values, "wall", map.walls, wallFields);
        expectRecords(values, "sprite", map.sprites, spriteFields);
    }
}

// Old versions: the fields an old record holds come back through a reader's conversion; the rest take
// the values a reader gives them.
TEST_F(GenMapTest, OldVersionsConvertAsAReaderExpects) {
    for (int version : {5, 6}) {
        SCOPED_TRACE(version);
        std::mt19937 random(99 + version);
        GenMap map = genmap_twoRooms();
        genmap_fillSprites(map, 6);
        // Keeps the valid wall ranges, which randomize is about to overwrite in map.
        GenMap shape = map;
        randomize(map.sectors, random);
        randomize(map.walls, random);
        randomize(map.sprites, random);
        // Gives expected the right number of records; each of them is assigned again in the loops
        // below.
        GenMap expected = map;
        for (size_t s = 0; s < map.sectors.size(); s++) {
            // Keep the wall ranges so that a version 5 wall finds its sector; slopes in whole old units.
            map.sectors[s].wallptr = shape.sectors[s].wallptr;
            map.sectors[s].wallnum = shape.sectors[s].wallnum;
            // The script multiplies an old slope by 32, so only multiples of 32 can come back
            // unchanged. For example 1000 / 32 * 32 is 992, which an old record holds as 31.
            map.sectors[s].ceilingheinum = static_cast<int16_t>(map.sectors[s].ceilingheinum / 32 * 32);
            map.sectors[s].floorheinum = static_cast<int16_t>(map.sectors[s].floorheinum / 32 * 32);
            map.sectors[s].ceilingstat |= 0x400; // lost: only the low byte is stored
            // Flips bit 2 in sector 0 alone, the bit that decides whether the ceiling slope is
            // kept. It must happen before the copy into e, so that map and expected agree on it.
            map.sectors[s].ceilingstat ^= (s == 0 ? 2 : 0);
            GenSector& e = expected.sectors[s];
            e = map.sectors[s];
            // Old sectors store both stat fields in one byte each, so the bits above 0xFF, among
            // them the 0x400 set above, do not come back.
            e.ceilingstat &= 0xFF;
            e.floorstat &= 0xFF;
            // Without bit 2 the script's conversion drops the slope, whatever number the record
            // holds.
            if (!(e.ceilingstat & 2)) e.ceilingheinum = 0;
            if (!(e.floorstat & 2)) e.floorheinum = 0;
            e.fogpal = 0;
        }
        for (size_t w = 0; w < map.walls.size(); w++) {
            expected.walls[w] = map.walls[w];
            // A version 5 wall takes the floor pal of the sector that owns it. The owner is found
            // through wallptr and wallnum, so this loop has to run after the ranges were put back.
            if (version == 5) expected.walls[w].pal = map.sectors[genmap_sectorOfWall(map, int(w))].floorpal;
        }
        for (size_t i = 0; i < map.sprites.size(); i++) {
            // Gives 0 or 1, the two sectors that exist. A random number would mostly name no
            // sector, and both the pal lookup below and the script's need a real one.
            map.sprites[i].sectnum = static_cast<int16_t>(i % 2);
            GenSprite& e = expected.sprites[i];
            e = map.sprites[i];
            e.blend = 0;
            if (version == 5) {
                const GenSector& sector = map.sectors[e.sectnum];
                // One byte in a version 5 sprite but two in version 6, so the high bits are lost
                // only here.
                e.cstat &= 0xFF;
                e.clipdist = 32;
                e.xoffset = 0;
                e.yoffset = 0;
                // Version 5 sprites hold no pal: bit 1 of the sector's ceilingstat selects the
                // ceiling's, otherwise the floor's is used.
                e.pal = (sector.ceilingstat & 1) ? sector.ceilingpal : sector.floorpal;
            }
        }
        std::vector<uint8_t> bytes = genmap_write(map, version);
        // Two sectors, eight walls and six sprites: 608 bytes in version 5 and 614 in version 6.
        EXPECT_EQ(bytes.size(),
                  22u + 2 * 37 + 2 + 8 * genmap_wallSize(version) + 2 + 6 * genmap_spriteSize(version));
        auto values = readBack(map, version);
        EXPECT_EQ(values["version"], version);
        EXPECT_EQ(values["trailing"], 0);
        expectRecords(values, "sector", expected.sectors, sectorFields);
        expectRecords(values, "wall", expected.walls, wallFields);
        expectRecords(values, "sprite", expected.sprites, spriteFields);
    }
}

TEST_F(GenMapTest, CannedMapsAreConsistent) {
    struct Row {
        const char* name;
        GenMap map;
        int sectors, walls, loops, bunches, version;
    };
    // After the map come its sectors, walls, loops, bunches and version. The hole adds a second
    // loop to one sector, hence 8 walls and 2 loops; the grid gives each of its 10 squares its own
    // four walls, shared edges included.
    const Row rows[] = {
        {"box", genmap_boxRoom(), 1, 4, 1, 0, 7},          {"two rooms", genmap_twoRooms(), 2, 8, 2, 0, 7},
        {"hole", genmap_sectorWithHole(), 1, 8, 2, 0, 7},  {"stacked", genmap_stackedRooms(), 2, 8, 2, 1, 9},
        {"grid of 10", genmap_grid(10), 10, 40, 10, 0, 7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A copy, because the rows are const and the sprites are added to the map.
        GenMap map = row.map;
        genmap_fillSprites(map, 2 * row.sectors);
        auto values = readBack(map, 0, "summary");
        EXPECT_EQ(values["numsprites"], 2 * row.sectors);
        // The script counts how many walls a ray from the sprite crosses; an odd number means
        // inside. A sprite in a hole therefore counts as outside.
        EXPECT_EQ(values["spritesOutside"], 0);
        EXPECT_EQ(values["version"], row.version);
        EXPECT_EQ(values["numsectors"], row.sectors);
        EXPECT_EQ(values["numwalls"], row.walls);
        EXPECT_EQ(values["loops"], row.loops);
        EXPECT_EQ(values["bunches"], row.bunches);
        EXPECT_EQ(values["problems"], 0);
    }
}

TEST_F(GenMapTest, TwoRoomsShareTheWallOnXZero) {
    GenMap map = genmap_twoRooms();
    auto values = readBack(map, 7);
    // The wall of sector 0 running down x = 0 and the wall of sector 1 running up it.
    int left = genmap_findWall(map, 0, -1024, 0, 1024);
    int right = genmap_findWall(map, 0, 1024, 0, -1024);
    ASSERT_GE(left, 0);
    // Sector 0 owns walls 0 to 3, so the wall of sector 1 cannot have a lower index than 4.
    ASSERT_GE(right, 4);
    std::string l = "wall." + std::to_string(left), r = "wall." + std::to_string(right);
    EXPECT_EQ(values[l + ".nextwall"], right);
    EXPECT_EQ(values[l + ".nextsector"], 1);
    EXPECT_EQ(values[r + ".nextwall"], left);
    EXPECT_EQ(values[r + ".nextsector"], 0);
    int twoSided = 0;
    for (int w = 0; w < 8; w++)
        twoSided += values["wall." + std::to_string(w) + ".nextwall"] >= 0;
    // Just the shared pair; the other six walls keep nextwall at -1.
    EXPECT_EQ(twoSided, 2);
}

TEST_F(GenMapTest, StackedRoomsLinkEveryWallThroughBunchZero) {
    auto values = readBack(genmap_stackedRooms(), 0);
    EXPECT_EQ(values["version"], 9);
    // Bit 0x400 marks a plane that belongs to a bunch, and the panning byte of that plane holds
    // the bunch number. 0 is a valid number, so the bit has to be tested and not the number.
    EXPECT_EQ(values["sector.0.ceilingstat"] & 0x400, 0x400);
    EXPECT_EQ(values["sector.0.ceilingxpanning"], 0);
    EXPECT_EQ(values["sector.1.floorstat"] & 0x400, 0x400);
    EXPECT_EQ(values["sector.1.floorxpanning"], 0);
    // Only the touching planes are linked, so the lower room's floor stays ordinary.
    EXPECT_EQ(values["sector.0.floorstat"] & 0x400, 0);
    EXPECT_EQ(values["sector.1.floorz"], values["sector.0.ceilingz"]);
    for (int w = 0; w < 4; w++) {
        std::string lower = "wall." + std::to_string(w), upper = "wall." + std::to_string(w + 4);
        // The links run both ways: the lower wall carries 0x400 and the upper wall's index in
        // lotag, the upper wall carries 0x800 and the lower wall's index in extra. Lower wall 1
        // thus has lotag 5, and wall 5 has extra 1.
        EXPECT_EQ(values[lower + ".cstat"], 0x400);
        EXPECT_EQ(values[lower + ".lotag"], w + 4);
        EXPECT_EQ(values[lower + ".extra"], -1);
        EXPECT_EQ(values[upper + ".cstat"], 0x800);
        EXPECT_EQ(values[upper + ".extra"], w);
        EXPECT_EQ(values[upper + ".lotag"], 0);
    }
}

TEST_F(GenMapTest, BuilderNormalisesWindingAndRefusesBadInput) {
    GenMap map;
    // Given counter-clockwise on screen; stored clockwise from the same first point.
    int sector = genmap_addSector(map, {{0, 0}, {0, 100}, {100, 100}, {100, 0}});
    ASSERT_EQ(sector, 0);
    EXPECT_EQ(map.walls[0].x, 0);
    // The second point given was (0, 100). Finding (100, 0) here shows that the order was reversed
    // while the first point stayed in place.
    EXPECT_EQ(map.walls[1].x, 100);
    EXPECT_EQ(map.walls[1].y, 0);
    // Given clockwise as a hole; stored counter-clockwise.
    int hole = genmap_addLoop(map, sector, {{40, 40}, {60, 40}, {60, 60}, {40, 60}});
    // The result is the index of the loop's first wall, right after the four outer walls.
    EXPECT_EQ(hole, 4);
    EXPECT_EQ(map.walls[5].x, 40);
    EXPECT_EQ(map.walls[5].y, 60);
    EXPECT_EQ(map.sectors[0].wallnum, 8);
    // Two points enclose no area.
    EXPECT_EQ(genmap_addSector(map, {{0, 0}, {1, 1}}), -1);
    genmap_addSector(map, {{100, 0}, {200, 0}, {200, 100}, {100, 100}});
    // A sector's walls are one unbroken range. Those of sector 1 now follow the walls of sector 0,
    // which leaves no room for another loop there.
    EXPECT_EQ(genmap_addLoop(map, 0, {{1, 1}, {2, 1}, {2, 2}}), -1);
    EXPECT_EQ(genmap_joinWalls(map, 0, 8), -1); // not the same segment
    EXPECT_EQ(genmap_joinWalls(map, 0, 99), -1);
    // Returns the number of wall pairs joined, here the edge from (100, 0) to (100, 100).
    EXPECT_EQ(genmap_joinSectors(map, 0, 1), 1);
    // 256 does not fit into the single panning byte that carries the bunch number.
    EXPECT_EQ(genmap_stackSectors(map, 0, 1, 256), -1);
    auto values = readBack(map, 7, "summary");
    // Two loops in sector 0 and one in sector 1: the refused calls added none.
    EXPECT_EQ(values["loops"], 3);
    EXPECT_EQ(values["problems"], 0);
}

// A sector inside another: the outer sector's inner loop and the inner sector's outer loop are the same
// segments run in opposite directions, so they join like neighbouring rooms.
TEST_F(GenMapTest, SectorInsideASectorJoinsThroughTheInnerLoop) {
    GenMap map;
    int outer = genmap_addSector(map, {{-2048, -2048}, {2048, -2048}, {2048, 2048}, {-2048, 2048}});
    // Has to come before the inner sector is added, since a loop can no longer be added to a
    // sector once another one follows it. Given clockwise like the others, it is stored reversed.
    genmap_addLoop(map, outer, {{-512, -512}, {512, -512}, {512, 512}, {-512, 512}});
    int inner = genmap_addSector(map, {{-512, -512}, {512, -512}, {512, 512}, {-512, 512}}, 256, -8192);
    // All four sides of the inner square find their partner in the hole.
    EXPECT_EQ(genmap_joinSectors(map, outer, inner), 4);
    EXPECT_TRUE(genmap_pointInSector(map, inner, 0, 0));
    // (0, 0) lies in the hole of the outer sector and so belongs to the inner one alone.
    EXPECT_FALSE(genmap_pointInSector(map, outer, 0, 0));
    EXPECT_TRUE(genmap_pointInSector(map, outer, 1024, 0));
    EXPECT_FALSE(genmap_pointInSector(map, outer, 4096, 0));
    // There is no sector 5; the answer is false for such an index.
    EXPECT_FALSE(genmap_pointInSector(map, 5, 0, 0));
    genmap_fillSprites(map, 4);
    auto values = readBack(map, 7, "summary");
    EXPECT_EQ(values["loops"], 3);
    // The corners of the outer sector average to (0, 0), which is in its hole, so sprites placed
    // at that point would be counted here.
    EXPECT_EQ(values["spritesOutside"], 0);
    EXPECT_EQ(values["problems"], 0);
}

TEST_F(GenMapTest, VersionChoiceFollowsTheLimitsOfVersion7) {
    struct Row {
        int sectors, walls, spritesInUse, freeSprites, bunch, version;
    };
    // Version 7 holds up to 1024 sectors, 8192 walls and 4096 sprites in use. One more of a kind
    // leads to version 8, and a bunch to version 9 even in a small map.
    constexpr Row rows[] = {
        {1024, 4096, 4096, 0, 0, 7}, {1025, 4100, 0, 0, 0, 8}, {2, 8193, 0, 0, 0, 8}, {2, 8192, 0, 0, 0, 7},
        {2, 8, 4097, 0, 0, 8},       {2, 8, 4096, 5, 0, 7},    {2, 8, 0, 0, 1, 9},
    };
    for (const Row& row : rows) {
        GenMap map = genmap_grid(row.sectors);
        // Pads the list with walls that belong to no sector, which is enough here because only
        // their number matters: a grid of 2 has 8 walls, and the row asks for 8193.
        map.walls.resize(row.walls);
        genmap_fillSprites(map, row.spritesInUse + row.freeSprites);
        // Status 1024 marks a sprite as free. With 4096 in use and 5 free the list holds 4101, yet
        // version 7 is still chosen.
        for (int i = 0; i < row.freeSprites; i++)
            map.sprites[i].statnum = 1024;
        // The column is only a switch; the bunch number passed is 0.
        if (row.bunch) genmap_stackSectors(map, 0, 1, 0);
        EXPECT_EQ(genmap_chooseVersion(map), row.version)
            << row.sectors << " " << row.walls << " " << row.spritesInUse;
    }
}

TEST_F(GenMapTest, MaximalMapFillsEveryLimit) {
    GenMap map = genmap_maximal();
    std::vector<uint8_t> bytes = genmap_write(map);
    // 1409050 bytes: full lists of 4096 sectors, 16384 walls and 16384 sprites behind the usual 22
    // bytes and two counts.
    EXPECT_EQ(bytes.size(), 22u + 4096 * 40 + 2 + 16384 * 32 + 2 + 16384 * 44);
    // The summary is enough here, as mode "all" would print around 750,000 field lines.
    auto values = readBack(map, 0, "summary");
    EXPECT_EQ(values["version"], 8);
    EXPECT_EQ(values["numsectors"], 4096);
    EXPECT_EQ(values["numwalls"], 16384);
    EXPECT_EQ(values["numsprites"], 16384);
    // One loop for each sector, so every sector has 16384 / 4096 = 4 walls.
    EXPECT_EQ(values["loops"], 4096);
    EXPECT_EQ(values["spritesOutside"], 0);
    EXPECT_EQ(values["problems"], 0);
}

TEST_F(GenMapTest, PartialGridRowIsJoinedToo) {
    // Seven squares in rows of three, so the last row holds a single square that has a neighbour
    // only above it.
    GenMap map = genmap_grid(7, 512, 3);
    // Rows of 3, 3 and 1: 4 pairs side by side, 4 pairs one above the other.
    int twoSided = 0;
    for (const GenWall& wall : map.walls)
        twoSided += wall.nextwall >= 0;
    // Each joined pair has two walls, one in either sector, which makes 16.
    EXPECT_EQ(twoSided, 2 * (4 + 4));
    auto values = readBack(map, 7, "summary");
    EXPECT_EQ(values["problems"], 0);
    // A count of zero gives an empty map.
    EXPECT_EQ(genmap_grid(0).sectors.size(), 0u);
}
