/*
 * Builds script bytecode as a vector of 32-bit words. The free functions pack an operand into one
 * word, and the assembler appends instruction words, operands, strings and switch tables to a
 * growing buffer. A reference to a label is stored as a zero word plus a note of where it stands,
 * so a label may be used before it is placed. Asking for the finished words resolves these notes
 * on a copy; only then does a missing label show, as an exception. Positions are word indices from
 * the start of the buffer, and every append moves the next one.
 */
#pragma once
// A bytecode assembler for the script machine's tests, fuzz seeds and benchmarks, written from the
// instruction layouts (keyword numbers, operand codes, offsets) rather than from the machine's own
// tables, so that a test states a program in a few lines and its expected values.
//
//   ScriptAsm a;
//   a.label("event").ins(K_SETVAR, {var(1), 7}).ins(K_ENDEVENT);
//   ScriptProgram program(a);            // loads it into the machine
//   program.event(0, "event");          // event 0 runs from the label
//
// Operand codes (see the builders below): game variables, negated codes, locals, immediate constants,
// array elements and structure members, with constant or variable indices.
// Offsets: rel(label) writes the word count from the offset word itself to the label (branches, else,
// while); switchTable writes the switch layout, whose offsets count from the word after the pairs.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace scriptasm {

// The number goes unchanged into bits 0-11 of an instruction word, so renumbering an entry changes
// every program assembled with it. The values are spelled out one by one, so that adding or moving
// a line cannot shift the rest. The enum is unscoped, which lets an entry be passed directly where
// op() and ins() take an int32_t.
enum Keyword : int32_t {
    K_NULLOP = 0,
    K_DEFINE = 1,
    K_INCLUDE = 2,
    K_INCLUDEOPTIONAL = 3,
    K_DEFSTATE = 4,
    K_ENDS = 5,
    K_STATE = 6,
    K_ONEVENT = 7,
    K_ENDEVENT = 8,
    K_GAMEVAR = 9,
    K_ELSE = 10,
    K_RETURN = 11,
    K_BREAK = 12,
    K_SWITCH = 13,
    K_CASE = 14,
    K_DEFAULT = 15,
    K_ENDSWITCH = 16,
    K_GETCURRADDRESS = 17,
    K_JUMP = 18,
    K_LBRACE = 19,
    K_RBRACE = 20,
    K_GAMEARRAY = 21,
    K_SETARRAY = 22,
    K_GETARRAYSIZE = 23,
    K_RESIZEARRAY = 24,
    K_COPY = 25,
    // From here to K_SHIFTVARR (26 to 38) each keyword has a partner exactly 13 higher with VARVAR
    // in its name: K_SETVAR is 28 and K_SETVARVAR is 41, K_SHIFTVARR is 38 and K_SHIFTVARVARR is
    // 51. A test table can rely on that distance only while both runs keep the same order.
    K_RANDVAR = 26,
    K_DISPLAYRANDVAR = 27,
    K_SETVAR = 28,
    K_ADDVAR = 29,
    K_SUBVAR = 30,
    K_MULVAR = 31,
    K_DIVVAR = 32,
    K_MODVAR = 33,
    K_ANDVAR = 34,
    K_ORVAR = 35,
    K_XORVAR = 36,
    K_SHIFTVARL = 37,
    K_SHIFTVARR = 38,
    K_RANDVARVAR = 39,
    K_DISPLAYRANDVARVAR = 40,
    K_SETVARVAR = 41,
    K_ADDVARVAR = 42,
    K_SUBVARVAR = 43,
    K_MULVARVAR = 44,
    K_DIVVARVAR = 45,
    K_MODVARVAR = 46,
    K_ANDVARVAR = 47,
    K_ORVARVAR = 48,
    K_XORVARVAR = 49,
    K_SHIFTVARVARL = 50,
    K_SHIFTVARVARR = 51,
    K_SIN = 52,
    K_COS = 53,
    K_DISPLAYRAND = 54,
    K_ITOF = 55,
    K_FTOI = 56,
    K_CLAMP = 57,
    K_INV = 58,
    K_SQRT = 59,
    K_MULSCALE = 60,
    K_DIVSCALE = 61,
    K_SCALEVAR = 62,
    K_DIST = 63,
    K_LDIST = 64,
    K_CALCHYPOTENUSE = 65,
    K_GETANGLE = 66,
    K_GETINCANGLE = 67,
    K_A2XY = 68,
    K_AH2XYZ = 69,
    K_COLLECTSECTORS = 70,
    K_SORT = 71,
    K_FOR = 72,
    // The conditions and loops from here to K_WHILEVARL (73 to 90) are paired in the same way, at
    // a distance of 18: K_IFVARL is 73 and K_IFVARVARL is 91, K_WHILEVARL is 90 and K_WHILEVARVARL
    // is 108.
    K_IFVARL = 73,
    K_IFVARLE = 74,
    K_IFVARG = 75,
    K_IFVARGE = 76,
    K_IFVARA = 77,
    K_IFVARAE = 78,
    K_IFVARB = 79,
    K_IFVARBE = 80,
    K_IFVARE = 81,
    K_IFVARN = 82,
    K_IFVARAND = 83,
    K_IFVAROR = 84,
    K_IFVARXOR = 85,
    K_IFVAREITHER = 86,
    K_IFVARBOTH = 87,
    K_WHILEVARE = 88,
    K_WHILEVARN = 89,
    K_WHILEVARL = 90,
    K_IFVARVARL = 91,
    K_IFVARVARLE = 92,
    K_IFVARVARG = 93,
    K_IFVARVARGE = 94,
    K_IFVARVARA = 95,
    K_IFVARVARAE = 96,
    K_IFVARVARB = 97,
    K_IFVARVARBE = 98,
    K_IFVARVARE = 99,
    K_IFVARVARN = 100,
    K_IFVARVARAND = 101,
    K_IFVARVAROR = 102,
    K_IFVARVARXOR = 103,
    K_IFVARVAREITHER = 104,
    K_IFVARVARBOTH = 105,
    K_WHILEVARVARE = 106,
    K_WHILEVARVARN = 107,
    K_WHILEVARVARL = 108,
    K_IFHITKEY = 109,
    K_IFHOLDKEY = 110,
    K_IFRND = 111,
    K_IFANGDIFFL = 112,
    K_IFSPRITEPAL = 113,
    K_IFHIGHLIGHTED = 114,
    K_IFACTOR = 115,
    K_IFSOUND = 116,
    K_IFPDISTL = 117,
    K_IFPDISTG = 118,
    K_IFINSIDE = 119,
    K_IFEITHERALT = 120,
    K_IFEITHERCTRL = 121,
    K_IFEITHERSHIFT = 122,
    K_IFAWAYFROMWALL = 123,
    K_IFCANSEE = 124,
    K_IFONWATER = 125,
    K_IFINWATER = 126,
    K_IFOUTSIDE = 127,
    K_IFNOSOUNDS = 128,
    K_IFIN3DMODE = 129,
    K_IFIN2D3DMODE = 130,
    K_IFAIMINGSPRITE = 131,
    K_IFAIMINGWALL = 132,
    K_IFAIMINGSECTOR = 133,
    K_IFINTERACTIVE = 134,
    K_RESETKEY = 135,
    K_SETKEY = 136,
    K_INSERTSPRITE = 137,
    K_DUPSPRITE = 138,
    K_TDUPSPRITE = 139,
    K_DELETESPRITE = 140,
    K_GETSPRITELINKTYPE = 141,
    K_LASTWALL = 142,
    K_UPDATECURSECTNUM = 143,
    K_UPDATESECTOR = 144,
    K_UPDATESECTORZ = 145,
    K_UPDATESECTORNEIGHBOR = 146,
    K_UPDATESECTORNEIGHBORZ = 147,
    K_GETZRANGE = 148,
    K_CLIPMOVE = 149,
    K_LINEINTERSECT = 150,
    K_RAYINTERSECT = 151,
    K_HITSCAN = 152,
    K_CANSEE = 153,
    K_CANSEESPR = 154,
    K_NEARTAG = 155,
    K_ROTATEPOINT = 156,
    K_DRAGPOINT = 157,
    K_GETCEILZOFSLOPE = 158,
    K_GETFLORZOFSLOPE = 159,
    K_ALIGNCEILSLOPE = 160,
    K_ALIGNFLORSLOPE = 161,
    K_BSETSPRITE = 162,
    K_SETFIRSTWALL = 163,
    K_CHANGESPRITESTAT = 164,
    K_CHANGESPRITESECT = 165,
    K_HEADSPRITESTAT = 166,
    K_PREVSPRITESTAT = 167,
    K_NEXTSPRITESTAT = 168,
    K_HEADSPRITESECT = 169,
    K_PREVSPRITESECT = 170,
    K_NEXTSPRITESECT = 171,
    K_SECTOROFWALL = 172,
    K_FIXREPEATS = 173,
    K_GETCLOSESTCOL = 174,
    K_UPDATEHIGHLIGHT = 175,
    K_UPDATEHIGHLIGHTSECTOR = 176,
    K_SETHIGHLIGHT = 177,
    K_SETHIGHLIGHTSECTOR = 178,
    K_XFLIPHIGHLIGHTEDSECTORS = 179,
    K_YFLIPHIGHLIGHTEDSECTORS = 180,
    K_XMIRRORHIGHLIGHTEDSECTORS = 181,
    K_YMIRRORHIGHLIGHTEDSECTORS = 182,
    K_ADDLOGVAR = 183,
    K_ADDLOG = 184,
    K_DEBUG = 185,
    K_DEFINEQUOTE = 186,
    K_REDEFINEQUOTE = 187,
    K_PRINT = 188,
    K_QUOTE = 189,
    K_ERROR = 190,
    K_PRINTMESSAGE16 = 191,
    K_PRINTMESSAGE256 = 192,
    K_PRINTEXT256 = 193,
    K_PRINTEXT16 = 194,
    K_DRAWLABEL = 195,
    K_GETNUMBER16 = 196,
    K_GETNUMBER256 = 197,
    K_GETNUMBERFROMUSER = 198,
    K_QSPRINTF = 199,
    K_QSTRCAT = 200,
    K_QSTRCPY = 201,
    K_QSTRLEN = 202,
    K_QSTRNCAT = 203,
    K_QSUBSTR = 204,
    K_FINDNEARSPRITE = 205,
    K_FINDNEARSPRITEVAR = 206,
    K_FINDNEARSPRITE3D = 207,
    K_FINDNEARSPRITE3DVAR = 208,
    K_FINDNEARSPRITEZ = 209,
    K_FINDNEARSPRITEZVAR = 210,
    K_GETTICKS = 211,
    K_GETTIMEDATE = 212,
    K_SETASPECT = 213,
    K_SETI = 214,
    K_SIZEAT = 215,
    K_CSTAT = 216,
    K_CSTATOR = 217,
    K_CLIPDIST = 218,
    K_SPRITEPAL = 219,
    K_CACTOR = 220,
    K_SPGETLOTAG = 221,
    K_SPGETHITAG = 222,
    K_SECTGETLOTAG = 223,
    K_SECTGETHITAG = 224,
    K_GETTEXTUREFLOOR = 225,
    K_GETTEXTURECEILING = 226,
    K_SOUND = 227,
    K_SOUNDONCE = 228,
    K_STOPALLSOUNDS = 229,
    K_STOPSOUND = 230,
    K_GLOBALSOUND = 231,
    K_GETSOUNDFLAGS = 232,
    K_DRAWLINE16 = 233,
    K_DRAWLINE16B = 234,
    K_DRAWLINE16Z = 235,
    K_DRAWLINE256 = 236,
    K_DRAWCIRCLE16 = 237,
    K_DRAWCIRCLE16B = 238,
    K_DRAWCIRCLE16Z = 239,
    K_ROTATESPRITEA = 240,
    K_ROTATESPRITE16 = 241,
    K_ROTATESPRITE = 242,
    K_SETGAMEPALETTE = 243,
};
// The rows follow the numbers from 0 without a gap, so row n belongs to keyword n: row 28 is
// "setvar". Each row still carries its number, so a loop over the table need not depend on that.
// The two brace keywords have the brace itself as their text. Being inline, the table is one
// object however many sources include the header.
inline constexpr std::pair<int32_t, const char*> kKeywordNames[] = {
    {K_NULLOP, "nullop"},
    {K_DEFINE, "define"},
    {K_INCLUDE, "include"},
    {K_INCLUDEOPTIONAL, "includeoptional"},
    {K_DEFSTATE, "defstate"},
    {K_ENDS, "ends"},
    {K_STATE, "state"},
    {K_ONEVENT, "onevent"},
    {K_ENDEVENT, "endevent"},
    {K_GAMEVAR, "gamevar"},
    {K_ELSE, "else"},
    {K_RETURN, "return"},
    {K_BREAK, "break"},
    {K_SWITCH, "switch"},
    {K_CASE, "case"},
    {K_DEFAULT, "default"},
    {K_ENDSWITCH, "endswitch"},
    {K_GETCURRADDRESS, "getcurraddress"},
    {K_JUMP, "jump"},
    {K_LBRACE, "{"},
    {K_RBRACE, "}"},
    {K_GAMEARRAY, "gamearray"},
    {K_SETARRAY, "setarray"},
    {K_GETARRAYSIZE, "getarraysize"},
    {K_RESIZEARRAY, "resizearray"},
    {K_COPY, "copy"},
    {K_RANDVAR, "randvar"},
    {K_DISPLAYRANDVAR, "displayrandvar"},
    {K_SETVAR, "setvar"},
    {K_ADDVAR, "addvar"},
    {K_SUBVAR, "subvar"},
    {K_MULVAR, "mulvar"},
    {K_DIVVAR, "divvar"},
    {K_MODVAR, "modvar"},
    {K_ANDVAR, "andvar"},
    {K_ORVAR, "orvar"},
    {K_XORVAR, "xorvar"},
    {K_SHIFTVARL, "shiftvarl"},
    {K_SHIFTVARR, "shiftvarr"},
    {K_RANDVARVAR, "randvarvar"},
    {K_DISPLAYRANDVARVAR, "displayrandvarvar"},
    {K_SETVARVAR, "setvarvar"},
    {K_ADDVARVAR, "addvarvar"},
    {K_SUBVARVAR, "subvarvar"},
    {K_MULVARVAR, "mulvarvar"},
    {K_DIVVARVAR, "divvarvar"},
    {K_MODVARVAR, "modvarvar"},
    {K_ANDVARVAR, "andvarvar"},
    {K_ORVARVAR, "orvarvar"},
    {K_XORVARVAR, "xorvarvar"},
    {K_SHIFTVARVARL, "shiftvarvarl"},
    {K_SHIFTVARVARR, "shiftvarvarr"},
    {K_SIN, "sin"},
    {K_COS, "cos"},
    {K_DISPLAYRAND, "displayrand"},
    {K_ITOF, "itof"},
    {K_FTOI, "ftoi"},
    {K_CLAMP, "clamp"},
    {K_INV, "inv"},
    {K_SQRT, "sqrt"},
    {K_MULSCALE, "mulscale"},
    {K_DIVSCALE, "divscale"},
    {K_SCALEVAR, "scalevar"},
    {K_DIST, "dist"},
    {K_LDIST, "ldist"},
    {K_CALCHYPOTENUSE, "calchypotenuse"},
    {K_GETANGLE, "getangle"},
    {K_GETINCANGLE, "getincangle"},
    {K_A2XY, "a2xy"},
    {K_AH2XYZ, "ah2xyz"},
    {K_COLLECTSECTORS, "collectsectors"},
    {K_SORT, "sort"},
    {K_FOR, "for"},
    {K_IFVARL, "ifvarl"},
    {K_IFVARLE, "ifvarle"},
    {K_IFVARG, "ifvarg"},
    {K_IFVARGE, "ifvarge"},
    {K_IFVARA, "ifvara"},
    {K_IFVARAE, "ifvarae"},
    {K_IFVARB, "ifvarb"},
    {K_IFVARBE, "ifvarbe"},
    {K_IFVARE, "ifvare"},
    {K_IFVARN, "ifvarn"},
    {K_IFVARAND, "ifvarand"},
    {K_IFVAROR, "ifvaror"},
    {K_IFVARXOR, "ifvarxor"},
    {K_IFVAREITHER, "ifvareither"},
    {K_IFVARBOTH, "ifvarboth"},
    {K_WHILEVARE, "whilevare"},
    {K_WHILEVARN, "whilevarn"},
    {K_WHILEVARL, "whilevarl"},
    {K_IFVARVARL, "ifvarvarl"},
    {K_IFVARVARLE, "ifvarvarle"},
    {K_IFVARVARG, "ifvarvarg"},
    {K_IFVARVARGE, "ifvarvarge"},
    {K_IFVARVARA, "ifvarvara"},
    {K_IFVARVARAE, "ifvarvarae"},
    {K_IFVARVARB, "ifvarvarb"},
    {K_IFVARVARBE, "ifvarvarbe"},
    {K_IFVARVARE, "ifvarvare"},
    {K_IFVARVARN, "ifvarvarn"},
    {K_IFVARVARAND, "ifvarvarand"},
    {K_IFVARVAROR, "ifvarvaror"},
    {K_IFVARVARXOR, "ifvarvarxor"},
    {K_IFVARVAREITHER, "ifvarvareither"},
    {K_IFVARVARBOTH, "ifvarvarboth"},
    {K_WHILEVARVARE, "whilevarvare"},
    {K_WHILEVARVARN, "whilevarvarn"},
    {K_WHILEVARVARL, "whilevarvarl"},
    {K_IFHITKEY, "ifhitkey"},
    {K_IFHOLDKEY, "ifholdkey"},
    {K_IFRND, "ifrnd"},
    {K_IFANGDIFFL, "ifangdiffl"},
    {K_IFSPRITEPAL, "ifspritepal"},
    {K_IFHIGHLIGHTED, "ifhighlighted"},
    {K_IFACTOR, "ifactor"},
    {K_IFSOUND, "ifsound"},
    {K_IFPDISTL, "ifpdistl"},
    {K_IFPDISTG, "ifpdistg"},
    {K_IFINSIDE, "ifinside"},
    {K_IFEITHERALT, "ifeitheralt"},
    {K_IFEITHERCTRL, "ifeitherctrl"},
    {K_IFEITHERSHIFT, "ifeithershift"},
    {K_IFAWAYFROMWALL, "ifawayfromwall"},
    {K_IFCANSEE, "ifcansee"},
    {K_IFONWATER, "ifonwater"},
    {K_IFINWATER, "ifinwater"},
    {K_IFOUTSIDE, "ifoutside"},
    {K_IFNOSOUNDS, "ifnosounds"},
    {K_IFIN3DMODE, "ifin3dmode"},
    {K_IFIN2D3DMODE, "ifin2d3dmode"},
    {K_IFAIMINGSPRITE, "ifaimingsprite"},
    {K_IFAIMINGWALL, "ifaimingwall"},
    {K_IFAIMINGSECTOR, "ifaimingsector"},
    {K_IFINTERACTIVE, "ifinteractive"},
    {K_RESETKEY, "resetkey"},
    {K_SETKEY, "setkey"},
    {K_INSERTSPRITE, "insertsprite"},
    {K_DUPSPRITE, "dupsprite"},
    {K_TDUPSPRITE, "tdupsprite"},
    {K_DELETESPRITE, "deletesprite"},
    {K_GETSPRITELINKTYPE, "getspritelinktype"},
    {K_LASTWALL, "lastwall"},
    {K_UPDATECURSECTNUM, "updatecursectnum"},
    {K_UPDATESECTOR, "updatesector"},
    {K_UPDATESECTORZ, "updatesectorz"},
    {K_UPDATESECTORNEIGHBOR, "updatesectorneighbor"},
    {K_UPDATESECTORNEIGHBORZ, "updatesectorneighborz"},
    {K_GETZRANGE, "getzrange"},
    {K_CLIPMOVE, "clipmove"},
    {K_LINEINTERSECT, "lineintersect"},
    {K_RAYINTERSECT, "rayintersect"},
    {K_HITSCAN, "hitscan"},
    {K_CANSEE, "cansee"},
    {K_CANSEESPR, "canseespr"},
    {K_NEARTAG, "neartag"},
    {K_ROTATEPOINT, "rotatepoint"},
    {K_DRAGPOINT, "dragpoint"},
    {K_GETCEILZOFSLOPE, "getceilzofslope"},
    {K_GETFLORZOFSLOPE, "getflorzofslope"},
    {K_ALIGNCEILSLOPE, "alignceilslope"},
    {K_ALIGNFLORSLOPE, "alignflorslope"},
    {K_BSETSPRITE, "bsetsprite"},
    {K_SETFIRSTWALL, "setfirstwall"},
    {K_CHANGESPRITESTAT, "changespritestat"},
    {K_CHANGESPRITESECT, "changespritesect"},
    {K_HEADSPRITESTAT, "headspritestat"},
    {K_PREVSPRITESTAT, "prevspritestat"},
    {K_NEXTSPRITESTAT, "nextspritestat"},
    {K_HEADSPRITESECT, "headspritesect"},
    {K_PREVSPRITESECT, "prevspritesect"},
    {K_NEXTSPRITESECT, "nextspritesect"},
    {K_SECTOROFWALL, "sectorofwall"},
    {K_FIXREPEATS, "fixrepeats"},
    {K_GETCLOSESTCOL, "getclosestcol"},
    {K_UPDATEHIGHLIGHT, "updatehighlight"},
    {K_UPDATEHIGHLIGHTSECTOR, "updatehighlightsector"},
    {K_SETHIGHLIGHT, "sethighlight"},
    {K_SETHIGHLIGHTSECTOR, "sethighlightsector"},
    {K_XFLIPHIGHLIGHTEDSECTORS, "xfliphighlightedsectors"},
    {K_YFLIPHIGHLIGHTEDSECTORS, "yfliphighlightedsectors"},
    {K_XMIRRORHIGHLIGHTEDSECTORS, "xmirrorhighlightedsectors"},
    {K_YMIRRORHIGHLIGHTEDSECTORS, "ymirrorhighlightedsectors"},
    {K_ADDLOGVAR, "addlogvar"},
    {K_ADDLOG, "addlog"},
    {K_DEBUG, "debug"},
    {K_DEFINEQUOTE, "definequote"},
    {K_REDEFINEQUOTE, "redefinequote"},
    {K_PRINT, "print"},
    {K_QUOTE, "quote"},
    {K_ERROR, "error"},
    {K_PRINTMESSAGE16, "printmessage16"},
    {K_PRINTMESSAGE256, "printmessage256"},
    {K_PRINTEXT256, "printext256"},
    {K_PRINTEXT16, "printext16"},
    {K_DRAWLABEL, "drawlabel"},
    {K_GETNUMBER16, "getnumber16"},
    {K_GETNUMBER256, "getnumber256"},
    {K_GETNUMBERFROMUSER, "getnumberfromuser"},
    {K_QSPRINTF, "qsprintf"},
    {K_QSTRCAT, "qstrcat"},
    {K_QSTRCPY, "qstrcpy"},
    {K_QSTRLEN, "qstrlen"},
    {K_QSTRNCAT, "qstrncat"},
    {K_QSUBSTR, "qsubstr"},
    {K_FINDNEARSPRITE, "findnearsprite"},
    {K_FINDNEARSPRITEVAR, "findnearspritevar"},
    {K_FINDNEARSPRITE3D, "findnearsprite3d"},
    {K_FINDNEARSPRITE3DVAR, "findnearsprite3dvar"},
    {K_FINDNEARSPRITEZ, "findnearspritez"},
    {K_FINDNEARSPRITEZVAR, "findnearspritezvar"},
    {K_GETTICKS, "getticks"},
    {K_GETTIMEDATE, "gettimedate"},
    {K_SETASPECT, "setaspect"},
    {K_SETI, "seti"},
    {K_SIZEAT, "sizeat"},
    {K_CSTAT, "cstat"},
    {K_CSTATOR, "cstator"},
    {K_CLIPDIST, "clipdist"},
    {K_SPRITEPAL, "spritepal"},
    {K_CACTOR, "cactor"},
    {K_SPGETLOTAG, "spgetlotag"},
    {K_SPGETHITAG, "spgethitag"},
    {K_SECTGETLOTAG, "sectgetlotag"},
    {K_SECTGETHITAG, "sectgethitag"},
    {K_GETTEXTUREFLOOR, "gettexturefloor"},
    {K_GETTEXTURECEILING, "gettextureceiling"},
    {K_SOUND, "sound"},
    {K_SOUNDONCE, "soundonce"},
    {K_STOPALLSOUNDS, "stopallsounds"},
    {K_STOPSOUND, "stopsound"},
    {K_GLOBALSOUND, "globalsound"},
    {K_GETSOUNDFLAGS, "getsoundflags"},
    {K_DRAWLINE16, "drawline16"},
    {K_DRAWLINE16B, "drawline16b"},
    {K_DRAWLINE16Z, "drawline16z"},
    {K_DRAWLINE256, "drawline256"},
    {K_DRAWCIRCLE16, "drawcircle16"},
    {K_DRAWCIRCLE16B, "drawcircle16b"},
    {K_DRAWCIRCLE16Z, "drawcircle16z"},
    {K_ROTATESPRITEA, "rotatespritea"},
    {K_ROTATESPRITE16, "rotatesprite16"},
    {K_ROTATESPRITE, "rotatesprite"},
    {K_SETGAMEPALETTE, "setgamepalette"},
};

// ---- operand codes ----

// Game variable n (0..1023).
constexpr int32_t var(int32_t n) {
    // Only ten bits are kept, so a number out of range wraps instead of failing: var(1024) is the
    // same code as var(0). Bits 12 and 13 stay clear, which sets a game variable apart from the
    // array, member and local codes below.
    return n & 0x3FF;
}
// The code read negated (bit 11).
constexpr int32_t neg(int32_t code) {
    // The bit is set, not toggled, so negating twice still gives the negated code. It is free in
    // every form built here, which lets neg() wrap any of them: neg(var(5)) is 0x805 and
    // neg(imm(7)) is 0x70C00.
    return code | 0x800;
}
// Local slot n of the running handler's frame.
constexpr int32_t local(int32_t n) {
    // Bits 12 and 13 together mark a local, while an array element sets only bit 12 and a
    // structure member only bit 13. local(3) is 0x3003.
    return 0x3000 | (n & 0x3FF);
}
// An immediate constant: -32768..32767 in bits 16-31, marker 0x400, bits 0-1 zero. `kind` 1-3 makes the
// label, indirect and unnamed constant forms, which the machine refuses.
constexpr int32_t imm(int32_t value, int32_t kind = 0) {
    // The shift is done unsigned because shifting a negative value left is undefined before C++20.
    // imm(7) is 0x70400 and imm(-1) is 0xFFFF0400. Only the low 16 bits of the value survive, so
    // 40000 would be stored as 0x9C40, which reads back as -25536 when taken as signed.
    return static_cast<int32_t>((static_cast<uint32_t>(value) << 16) | 0x400u | uint32_t(kind & 3));
}
// Element `index` (0..65535) of array `array` (0..255), the index a constant.
constexpr int32_t elem(int32_t array, int32_t index) {
    // Bit 10 says that bits 16-31 hold the index itself; elemVar() leaves it clear. elem(2, 5) is
    // 0x00051402. An array number above 255 loses its high bits instead of spilling into the
    // marker bits.
    return static_cast<int32_t>(0x1000u | 0x400u | uint32_t(array & 0xFF) | (uint32_t(index) << 16));
}
// The element whose index is the value of the plain variable code `indexCode` (a variable or a local).
constexpr int32_t elemVar(int32_t array, int32_t indexCode) {
    // The upper half holds a whole operand code here, not a number. Sixteen bits are enough for a
    // variable or a local, including its negation bit, but an immediate, element or member code
    // keeps its value or index above bit 15 and would lose it. elemVar(2, local(3)) is 0x30031002.
    return static_cast<int32_t>(0x1000u | uint32_t(array & 0xFF) | (uint32_t(indexCode & 0xFFFF) << 16));
}
// Structures of member codes.
enum Structure : int32_t { S_SPRITE = 0, S_SECTOR = 1, S_WALL = 2, S_TSPRITE_LIGHT = 3 };
// Member `id` (0..63) of object `index` (0..32767, a constant) of a structure.
constexpr int32_t member(int32_t structure, int32_t id, int32_t index) {
    // The structure takes bits 0-1, the member id bits 2-7, and bit 10 again marks a constant
    // index. member(S_WALL, WAL_POINT2, 10) is 0x000A240A: 0x2400 for the form, 2 for the
    // structure, 2 shifted left twice for the id, and 10 in the upper half.
    return static_cast<int32_t>(0x2000u | 0x400u | uint32_t(structure & 3) | (uint32_t(id & 63) << 2) |
                                (uint32_t(index & 0x7FFF) << 16));
}
// The member of the object whose index is the value of the plain variable code `indexCode`.
constexpr int32_t memberVar(int32_t structure, int32_t id, int32_t indexCode) {
    // The index code has 15 bits, one fewer than in elemVar(), so bit 31 stays clear. Variable and
    // local codes fit, as they use no bit above 13. memberVar(S_SPRITE, SPR_Z, var(4)) is
    // 0x00042008.
    return static_cast<int32_t>(0x2000u | uint32_t(structure & 3) | (uint32_t(id & 63) << 2) |
                                (uint32_t(indexCode & 0x7FFF) << 16));
}
// Reads as the current sprite.
constexpr int32_t CURRENT_SPRITE = 5;

// Member ids by structure.
enum SectorMemberId : int32_t {
    // In this enum and the next two the ids count up from 0 in order of declaration, so an entry
    // added in the middle renumbers all those after it. SEC_EXTRA is 22.
    SEC_WALLPTR,
    SEC_WALLNUM,
    SEC_CEILINGZ,
    SEC_FLOORZ,
    SEC_CEILINGSTAT,
    SEC_FLOORSTAT,
    SEC_CEILINGPICNUM,
    SEC_CEILINGSLOPE,
    SEC_CEILINGSHADE,
    SEC_CEILINGPAL,
    SEC_CEILINGXPANNING,
    SEC_CEILINGYPANNING,
    SEC_FLOORPICNUM,
    SEC_FLOORSLOPE,
    SEC_FLOORSHADE,
    SEC_FLOORPAL,
    SEC_FLOORXPANNING,
    SEC_FLOORYPANNING,
    SEC_VISIBILITY,
    SEC_FOGPAL,
    SEC_LOTAG,
    SEC_HITAG,
    SEC_EXTRA
};
// These ids overlap those of the other structures: 2 is WAL_POINT2 here, SEC_CEILINGZ for a sector
// and SPR_Z for a sprite. An id has a meaning only together with the structure passed to member()
// or memberVar().
enum WallMemberId : int32_t {
    WAL_X,
    WAL_Y,
    WAL_POINT2,
    WAL_NEXTWALL,
    WAL_NEXTSECTOR,
    WAL_CSTAT,
    WAL_PICNUM,
    WAL_OVERPICNUM,
    WAL_SHADE,
    WAL_PAL,
    WAL_XREPEAT,
    WAL_YREPEAT,
    WAL_XPANNING,
    WAL_YPANNING,
    WAL_LOTAG,
    WAL_HITAG,
    WAL_EXTRA
};
// Ends at SPR_EXTRA, 22; the light ids below carry on from there, so a member added here would
// collide with LIT_X.
enum SpriteMemberId : int32_t {
    SPR_X,
    SPR_Y,
    SPR_Z,
    SPR_CSTAT,
    SPR_PICNUM,
    SPR_SHADE,
    SPR_PAL,
    SPR_CLIPDIST,
    SPR_BLEND,
    SPR_XREPEAT,
    SPR_YREPEAT,
    SPR_XOFFSET,
    SPR_YOFFSET,
    SPR_SECTNUM,
    SPR_STATNUM,
    SPR_ANG,
    SPR_OWNER,
    SPR_XVEL,
    SPR_YVEL,
    SPR_ZVEL,
    SPR_LOTAG,
    SPR_HITAG,
    SPR_EXTRA
};
enum LightMemberId : int32_t {
    // Starts one past SPR_EXTRA, so no light id equals a sprite id and the two sets can be told
    // apart within one structure. The last, LIT_ACTIVE, is 39, still within the six bits that a
    // member code has for the id.
    LIT_X = 23,
    LIT_Y,
    LIT_Z,
    LIT_HORIZ,
    LIT_RANGE,
    LIT_ANGLE,
    LIT_FADERADIUS,
    LIT_RADIUS,
    LIT_SECTOR,
    LIT_R,
    LIT_G,
    LIT_B,
    LIT_PRIORITY,
    LIT_TILENUM,
    LIT_MINSHADE,
    LIT_MAXSHADE,
    LIT_ACTIVE
};

// ---- the assembler ----

class ScriptAsm {
public:
    // Source line given to the following instructions (bits 12-31 of their keyword words).
    ScriptAsm& line(int32_t number) {
        // Stays in force until the next call, and changes nothing already emitted.
        line_ = number;
        return *this;
    }
    // An instruction word: the keyword and the current line.
    ScriptAsm& op(int32_t keyword) {
        // The line fills the upper 20 bits and the keyword the lower 12. With the starting line of
        // 1, K_SETVAR (28) becomes 0x101C. A line above 1048575 loses its high bits in the shift,
        // and a keyword above 4095 is cut by the mask before it can disturb the line.
        code_.push_back(
            static_cast<int32_t>((static_cast<uint32_t>(line_) << 12) | uint32_t(keyword & 0xFFF)));
        return *this;
    }
    // A keyword followed by its operand words as given.
    ScriptAsm& ins(int32_t keyword, std::initializer_list<int32_t> operands = {}) {
        // Nothing checks the number of operands against the keyword, so a test can also build an
        // instruction that is too short or too long. ins(K_SETVAR, {var(1), 7}) emits three words:
        // 0x101C, 1 and 7, the last a plain number and not an immediate code.
        op(keyword);
        for (int32_t word : operands)
            code_.push_back(word);
        return *this;
    }
    // One raw word.
    ScriptAsm& w(int32_t word) {
        code_.push_back(word);
        return *this;
    }
    // Raw words in order (a table case's operands).
    template <typename Words> ScriptAsm& words(const Words& list) {
        // This overload takes a list and appends it; the one without arguments, at the end of the
        // class, returns the finished program.
        for (const int32_t word : list)
            code_.push_back(word);
        return *this;
    }
    // Names the position of the next word.
    ScriptAsm& label(const std::string& name) {
        // emplace() leaves an existing entry alone and reports it, so a repeated name throws and
        // the first position stands. A label placed after the last word is valid and equals
        // size(). Several names may share one position.
        if (!labels_.emplace(name, size()).second) throw std::logic_error("label defined twice: " + name);
        return *this;
    }
    // An offset word: the label's position minus this word's position.
    ScriptAsm& rel(const std::string& name) {
        // The fixup is recorded before its zero word is pushed, while size() is still that word's
        // index; the other way round it would patch the word after it. The same index serves as
        // the base: an offset word at 3 with its label at 8 becomes 5, and a label further back
        // gives a negative offset.
        fixups_.push_back({size_t(size()), name, size(), false});
        code_.push_back(0);
        return *this;
    }
    // The label's position itself (a word index), as a raw word.
    ScriptAsm& abs(const std::string& name) {
        // With a base of 0 the subtraction in words() leaves the position unchanged.
        fixups_.push_back({size_t(size()), name, 0, false});
        code_.push_back(0);
        return *this;
    }
    // The label's position as an immediate constant operand (positions below 32768).
    ScriptAsm& absImm(const std::string& name) {
        // Marked immediate, so words() passes the position through imm() and the base is not used.
        // A label at 12 gives 0xC0400, where abs() would give 12.
        fixups_.push_back({size_t(size()), name, 0, true});
        code_.push_back(0);
        return *this;
    }
    // A switch: keyword, value, end offset, case count, default offset (-1 with no default label), then
    // the (value, offset) pairs in ascending value order; every offset counts from the word after the
    // pairs. The case bodies follow (their labels placed by the caller).
    ScriptAsm& switchTable(int32_t valueCode, const std::string& endLabel,
                           std::vector<std::pair<int32_t, std::string>> cases,
                           const std::string& defaultLabel = "") {
        op(K_SWITCH);
        w(valueCode);
        // At this point size() is the index of the end offset word. Three words (end offset, case
        // count, default offset) and two for each case lie between it and the first word after the
        // table. For a switch at position 0 with two cases that is 2 + 3 + 4 = 9, so a body placed
        // directly after the table has offset 0.
        const int32_t base = size() + 3 + 2 * int32_t(cases.size());
        fixups_.push_back({size_t(size()), endLabel, base, false});
        w(0);
        w(int32_t(cases.size()));
        // The -1 is written as a plain word without a fixup, so words() leaves it as it is. An
        // empty name therefore cannot refer to a default label.
        if (defaultLabel.empty()) {
            w(-1);
        } else {
            fixups_.push_back({size_t(size()), defaultLabel, base, false});
            w(0);
        }
        // Sorts the function's own copy, so the caller may list the cases in any order. Values
        // compare as signed numbers, so -1 comes before 0. Equal values are all kept, ordered by
        // label name, and the case count includes them.
        std::sort(cases.begin(), cases.end());
        for (const auto& [value, target] : cases) {
            w(value);
            fixups_.push_back({size_t(size()), target, base, false});
            w(0);
        }
        return *this;
    }
    // An inline string: four characters to a word (first character in the lowest byte), then words up to
    // and including one that is entirely zero.
    ScriptAsm& str(const std::string& text) {
        std::vector<char> bytes(text.begin(), text.end());
        // Rounds up to a multiple of four and adds four more. "abc" takes 4 + 4 = 8 bytes, "abcd"
        // also 8, and an empty string 4, which is the zero word alone. Without the extra word a
        // text whose length is a multiple of four would have no terminator.
        bytes.resize((bytes.size() + 3) / 4 * 4 + 4, 0); // whole words, then the all-zero word
        for (size_t i = 0; i < bytes.size(); i += 4) {
            // Each char goes through uint8_t first: where char is signed, a byte of 0x80 or more
            // would otherwise extend its sign over the other three. Shifting by hand gives the
            // same words on any byte order; "abc" becomes 0x00636261.
            uint32_t word = uint8_t(bytes[i]) | uint32_t(uint8_t(bytes[i + 1])) << 8 |
                            uint32_t(uint8_t(bytes[i + 2])) << 16 | uint32_t(uint8_t(bytes[i + 3])) << 24;
            code_.push_back(static_cast<int32_t>(word));
        }
        return *this;
    }

    int32_t size() const { return int32_t(code_.size()); }
    // A label's position; throws for an unknown label.
    int32_t at(const std::string& name) const {
        // Uses find() because operator[] would add the missing name at position 0, and is not
        // available on a const map anyway.
        const auto found = labels_.find(name);
        if (found == labels_.end()) throw std::logic_error("unknown label: " + name);
        return found->second;
    }
    // The words with every label reference filled in.
    std::vector<int32_t> words() const {
        // Patches a copy and leaves the buffer and the fixups alone, so it can be called again
        // after more code has been added, and gives the same result when nothing has changed. A
        // name that was never placed makes at() throw here, not at the call that referred to it.
        std::vector<int32_t> out = code_;
        for (const Fixup& f : fixups_) {
            const int32_t target = at(f.label);
            // The base is the offset word's own position for rel(), the end of the pairs for a
            // switch, and 0 for abs(). In the switch example above, a case body labelled at 14
            // gets 14 - 9 = 5.
            out[f.at] = f.immediate ? imm(target) : target - f.base;
        }
        return out;
    }

private:
    // One word of the buffer that waits for a label. The label is kept by name, since its position
    // may not be known yet.
    struct Fixup {
        // Index of the waiting word in code_. It stays right because words are only ever appended,
        // never inserted or removed.
        size_t at;
        std::string label;
        int32_t base;   // the position the offset counts from (0: an absolute position)
        bool immediate; // written as an immediate constant operand
    };
    std::vector<int32_t> code_;
    std::map<std::string, int32_t> labels_;
    std::vector<Fixup> fixups_;
    // Starts at 1, so instructions carry a nonzero line even when a test never calls line().
    int32_t line_ = 1;
};

} // namespace scriptasm
