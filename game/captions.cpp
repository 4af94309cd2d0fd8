// Sector, wall and sprite captions of the 2D view.
#include "game/captions.h"

#include "editor/services/editstate.h"
#include "editor/views/view2d.h"
#include "engine/draw2d/draw2d.h"
#include "engine/map/mapdata.h"
#include "engine/video/videomode.h"
#include "game/gameext.h"
#include "game/tagnames.h"

#include <algorithm>
#include <cstdio>

namespace {

// Holds one caption at a time. gameext_spriteText2D empties it before anything else, so its early
// returns hand back an empty string and not the previous caption.
char captionText[CAPTION_BYTES];

// The names end in their own comma because the captions append the suffix and numbers directly:
// "UZI,", then "MULTI,", then "5,12" reads "UZI,MULTI,5,12".
struct PictureName {
    int16_t picnum;
    const char* name;
};

// Searched from the top, first match wins. No picture number occurs twice here or again among the
// keys and locks, so the order of entries and tables doesn't affect the result; keep it so when
// adding one.
const PictureName itemNames[] = {
    {800, "HORNET,"},
    {820, "SKULL,"},
    {1300, "SERP,"},
    {1367, "SKEL,"},
    {1400, "COOLIE,"},
    {1469, "GAURD,"},
    {1580, "RIPPER,"},
    {1768, "BLUE STAT,"},
    {1772, "RED STAT,"},
    {1776, "GREEN STAT,"},
    {1780, "YEL STAT,"},
    {1782, "FLY,"},
    {1793, "STAR,"},
    {1794, "RIOT_GUN,"},
    {1796, "LG_ROCKET,"},
    {1797, "UZI,"},
    {1799, "LG_UZI_AMMO,"},
    {1800, "MICRO_BATTERY,"},
    {1801, "CRATE,"},
    {1802, "FIRST_AID,"},
    {1803, "MEDKIT,"},
    {1804, "SMOKE_BOMB,"},
    {1805, "FLASH_BOMB,"},
    {1807, "UZI_FLOOR,"},
    {1808, "CHEM_BOMB,"},
    {1809, "NUKE_BOMB,"},
    {1810, "BOT_HEALTH,"},
    {1811, "RAIL_GUN,"},
    {1812, "RAIL_AMMO,"},
    {1813, "REPAIR_KIT,"},
    {1814, "FIRE,"},
    {1817, "GRENADE_LAUNCHER,"},
    {1818, "MICRO_GUN,"},
    {1819, "HEAT_SEEKERS,"},
    {1820, "HEART_LG_AMMO,"},
    {1823, "LG_SHOTSHELL,"},
    {1824, "HEART,"},
    {1829, "CALTROPS,"},
    {1831, "LG_GRENADE,"},
    {1842, "LG_MINE,"},
    {1843, "ROCKET,"},
    {1880, "SPELL,"},
    {2309, "QJ,"},
    {2310, "QJD,"},
    {2311, "QSJ,"},
    {2312, "QSCAN,"},
    {2313, "QEXIT,"},
    {2314, "QOPERATE,"},
    {2315, "QDUCK,"},
    {2316, "QDEFEND,"},
    {3030, "ARMOR,"},
    {3031, "NIGHT_VISION,"},
    {3035, "GAURDAMMO,"},
    {3054, "RINGAMMO,"},
    {3058, "NAPALMAMMO,"},
    {3059, "GRENADE,"},
    {4096, "NINJA,"},
    {4277, "GHOST,"},
};

// nameOfPicture writes pal into the sprite; gameext_pictureName uses only the name.
struct KeyName {
    int16_t picnum;
    const char* name;
    uint8_t pal;
};

// Keys take their colour's palette whenever their caption is made.
const KeyName keyNames[] = {
    {1765, "GOLD SKELKEY,", 20},   {1766, "BLUE KEY,", 23},  {1767, "BLUE CARD,", 23},
    {1769, "SILVER SKELKEY,", 17}, {1770, "RED KEY,", 25},   {1771, "RED CARD,", 25},
    {1773, "BRONZE SKELKEY,", 24}, {1774, "GREEN KEY,", 22}, {1775, "GREEN CARD,", 22},
    {1777, "RED SKELKEY,", 25},    {1778, "YEL KEY,", 20},   {1779, "YEL CARD,", 20},
};

// Locks take the palette of the key their hitag (1 .. 8) names.
const PictureName lockNames[] = {
    {1846, "SKELETON KEY LOCK,"}, {1850, "RAM CARD LOCK,"}, {1852, "CARD KEY LOCK,"}};
// Indexed by hitag directly. Entry 0 only fills the place below hitag 1 and is not read. Hitag 3,
// for example, gives 22, the palette of GREEN KEY above.
const uint8_t lockPalettes[9] = {0, 25, 23, 22, 20, 20, 17, 24, 25};

constexpr int16_t EXTRA_NAMED_BY_TAG = 0x40; // sprite extra: the caption names the hitag's tag
constexpr int16_t EXTRA_MULTI_PLAYER = 0x200;
constexpr int16_t EXTRA_SKILL = 0x7;
constexpr int16_t LOTAG_HIT_MATCH = 257;
// Pictures 1900 to 1999 are captioned T0 to T99.
constexpr int TEMPLATE_PICTURE_FIRST = 1900, TEMPLATE_PICTURE_COUNT = 100;

// The caller must pass a valid sprite slot. The early return keeps the change counter still when
// the same caption is made again and again.
void setPalette(int spritenum, uint8_t pal) {
    if (sprites[spritenum].pal == pal) return;
    sprites[spritenum].pal = pal;
    spriteChangeCount[spritenum]++;
}

// The picture's name, setting a key's or a lock's palette on the way.
const char* nameOfPicture(int spritenum) {
    const sprite& s = sprites[spritenum];
    for (const KeyName& k : keyNames)
        if (k.picnum == s.picnum) {
            setPalette(spritenum, k.pal);
            return k.name;
        }
    for (const PictureName& l : lockNames)
        if (l.picnum == s.picnum) {
            // The range test also keeps the index inside lockPalettes. A lock with any other hitag
            // keeps the palette it has.
            if (s.hitag >= 1 && s.hitag <= 8) setPalette(spritenum, lockPalettes[s.hitag]);
            return l.name;
        }
    // Keys and locks have returned by now, so only an item name or "" can come back, and the
    // palette stays untouched.
    return gameext_pictureName(s.picnum);
}

// One nonzero tag is enough to print both: hitag 0 with lotag 5 gives "0,5".
const char* tagsText(int hitag, int lotag) {
    if (hitag == 0 && lotag == 0) {
        captionText[0] = 0;
    } else {
        snprintf(captionText, sizeof captionText, "%d,%d", hitag, lotag);
    }
    return captionText;
}

} // namespace

// A pure lookup by number: unlike nameOfPicture it changes no sprite, and it returns "" and not
// null for an unknown picture.
const char* gameext_pictureName(int picnum) {
    for (const PictureName& p : itemNames)
        if (p.picnum == picnum) return p.name;
    for (const KeyName& k : keyNames)
        if (k.picnum == picnum) return k.name;
    for (const PictureName& l : lockNames)
        if (l.picnum == picnum) return l.name;
    return "";
}

const char* gameext_sectorText2D(int sectnum) {
    // Going through tagsText also clears the shared buffer. The bound is the array's size, not the
    // map's sector count.
    if (sectnum < 0 || sectnum >= MAXSECTORS) return tagsText(0, 0);
    return tagsText(sectors[sectnum].hitag, sectors[sectnum].lotag);
}

const char* gameext_wallText2D(int wallnum) {
    if (wallnum < 0 || wallnum >= MAXWALLS) return tagsText(0, 0);
    return tagsText(walls[wallnum].hitag, walls[wallnum].lotag);
}

// Works in two stages: first the name and suffix are settled, with any palette change, then the
// level picks which fields are printed around them.
const char* gameext_spriteText2D(int spritenum) {
    captionText[0] = 0;
    if (spritenum < 0 || spritenum >= MAXSPRITES) return captionText;
    const int level = gameext_captionLevel;

    const sprite& s = sprites[spritenum];
    const bool marker = s.picnum == GAMEEXT_MARKER_TILE;
    // The spare bytes leave room for the star and comma around a tag name; snprintf cuts whatever
    // is longer.
    char name[TAG_NAME_BYTES + 8];
    // Sprites taking this branch never reach nameOfPicture, so a key or lock with the extra bit
    // set keeps its palette.
    if ((s.extra & EXTRA_NAMED_BY_TAG) || marker) {
        // Any hitag the table has no entry for, negative ones included, has no name to show.
        const char* tagName = gameext_findTagName(s.hitag);
        if (!tagName)
            snprintf(name, sizeof name, "Invalid Tag");
        else
            snprintf(name, sizeof name, marker ? "*%s," : "%s,", tagName);
    } else {
        snprintf(name, sizeof name, "%s", nameOfPicture(spritenum));
    }
    const char* suffix = "";
    // Later tests win: picture 1905 with lotag 257 ends up as "T5,". The suffix is independent of
    // the name and survives both replacements. Markers skip all of this and keep their tag name.
    if (!marker) {
        if (s.lotag == LOTAG_HIT_MATCH) snprintf(name, sizeof name, "TAG_SPRITE_HIT_MATCH");
        if (s.extra & EXTRA_MULTI_PLAYER) suffix = "MULTI,";
        if (s.picnum >= TEMPLATE_PICTURE_FIRST && s.picnum < TEMPLATE_PICTURE_FIRST + TEMPLATE_PICTURE_COUNT)
            snprintf(name, sizeof name, "T%d,", s.picnum - TEMPLATE_PICTURE_FIRST);
    }

    // The name is made at every level, so a key takes its colour even while captions are off.
    if (level <= 0 || level > CAPTION_LEVEL_MAX) return captionText;
    const int skill = s.extra & EXTRA_SKILL;
    const bool tags = s.hitag != 0 || s.lotag != 0;
    // Both fields are shown as two bytes each. The unsigned casts keep the high byte from going
    // negative: a zvel of -1 prints as 255,255.
    const int zvel = uint16_t(s.zvel), owner = uint16_t(s.owner);
    switch (level) {
    case 1:
        if (tags)
            snprintf(captionText, sizeof captionText, "S:%d,%d,%d", skill, s.hitag, s.lotag);
        else
            snprintf(captionText, sizeof captionText, "S:%d", skill);
        break;
    case 2:
        if (s.hitag == CAPTION_TAG_BOX_HITAG || s.hitag == CAPTION_SECTOR_BOX_HITAG)
            gameext_drawSpriteTagBox(spritenum);
        // The skill appears at this level only when both tags are 0.
        if (tags)
            snprintf(captionText, sizeof captionText, "%s%s%d,%d", name, suffix, s.hitag, s.lotag);
        else
            snprintf(captionText, sizeof captionText, "S:%d,%s%s", skill, name, suffix);
        break;
    case 3:
        if (tags)
            snprintf(captionText, sizeof captionText, "%s%s%d,%d,%d,%d,%d,%d", name, suffix, s.hitag, s.lotag,
                     s.clipdist, s.ang, s.xvel, s.yvel);
        else
            snprintf(captionText, sizeof captionText, "%s%s", name, suffix);
        break;
    // Only level 4 gets here, as the test above has turned away everything outside 1 to 4. As at
    // level 3, a sprite without tags shows just its name and suffix.
    default:
        if (tags)
            snprintf(captionText, sizeof captionText, "%s%s%d,%d,%d,%d,%d,%d,%d,%d,%d,%d", name, suffix,
                     s.hitag, s.lotag, s.clipdist, s.ang, s.xvel, s.yvel, zvel >> 8, zvel & 0xFF, owner >> 8,
                     owner & 0xFF);
        else
            snprintf(captionText, sizeof captionText, "%s%s", name, suffix);
        break;
    }
    return captionText;
}

// Callers test the hitag first, as level 2 does; with a hitag other than the two handled here the
// centre would stay at the map's origin.
void gameext_drawSpriteTagBox(int spritenum) {
    if (spritenum < 0 || spritenum >= MAXSPRITES) return;
    const sprite& s = sprites[spritenum];
    int64_t x = 0, y = 0;
    if (s.hitag == CAPTION_TAG_BOX_HITAG) {
        x = s.x;
        y = s.y;
    } else if (s.hitag == CAPTION_SECTOR_BOX_HITAG) {
        if (s.sectnum < 0 || s.sectnum >= numsectors) return;
        const sector& sec = sectors[s.sectnum];
        // Rules out a division by zero below and reading walls past the map's count.
        if (sec.wallnum <= 0 || sec.wallptr < 0 || sec.wallptr + sec.wallnum > numwalls) return;
        for (int w = sec.wallptr; w < sec.wallptr + sec.wallnum; w++) {
            x += walls[w].x;
            y += walls[w].y;
        }
        // This is the mean of the wall points, not the centre of the area, so a side split into
        // many walls pulls the box towards it. Corners at x 0, 1024, 1024 and 0 give 2048 / 4 =
        // 512.
        x /= sec.wallnum;
        y /= sec.wallnum;
    }
    // The box sits where the 2D view draws the point: around the view's own screen centre, which moves
    // with the window's size.
    const int64_t cx = view2dCenterX + (((x - editorPos.x) * zoom) >> 14);
    const int64_t cy = view2dCenterY + (((y - editorPos.y) * zoom) >> 14);
    // Dividing by 16384 matches the shift by 14 above, so lotag is half the side in map units:
    // zoom 1024 and lotag 256 give 16 pixels. A negative lotag merely swaps opposite edges.
    const int64_t half = int64_t(zoom) * s.lotag / 16384;
    // Narrowing an unclamped 64-bit value could wrap a far-off edge back into view; limiting it to
    // 16777216 either way fits 32 bits.
    auto clampScreen = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, -(1 << 24), 1 << 24)); };
    const int32_t left = clampScreen(cx - half), right = clampScreen(cx + half);
    const int32_t top = clampScreen(cy - half), bottom = clampScreen(cy + half);
    drawline16(left, top, right, top, CAPTION_TAG_BOX_COLOUR);
    drawline16(right, top, right, bottom, CAPTION_TAG_BOX_COLOUR);
    drawline16(right, bottom, left, bottom, CAPTION_TAG_BOX_COLOUR);
    drawline16(left, bottom, left, top, CAPTION_TAG_BOX_COLOUR);
}
