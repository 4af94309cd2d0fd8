#pragma once
// The dynamic light records: a fixed table of LUSTER_MAX_LIGHTS records that map hacks fill, the script
// machine reads and writes member by member, and the lit renderer culls and draws. This module holds
// only the records themselves; what the renderer derives from them (projection, frustum, plane lists,
// shadow maps) lives in the internal fields, which only the renderer's own code writes.
//
// Invariants:
// - A slot is in use exactly while bit LIGHT_ACTIVE of its `flags` is set; lusterLightCount is the
//   number of such slots (kept by whoever inserts and removes lights).
// - An inactive slot's fields mean nothing; the script machine refuses every member but `active` on it.
// - A plane's light list holds a light exactly when the plane is in that light's planelist; a light
//   whose planelist is not empty is active. Lists hold at most LUSTER_PLANE_LIGHTS - 1 lights, sorted
//   by ascending priority and ended by -1.
// - Planelists exist only while the renderer's records do: releasing the records first moves every
//   node to the free list and marks the active lights for culling again.

#include "engine/luster/lights_table.h"

#include <cstdint>

// Puts a copy of the record into the lowest-numbered inactive slot and counts it. Returns the slot, or -1
// (nothing changed) when every slot is in use, when its priority exceeds r_pr_maxlightpriority, when
// r_pr_lighting is 0, or when luster_lightUsable refuses it.
// While the renderer has records for the light's sector, the light is made ready at once: the spot
// projection and light map, and the planes it reaches; it is marked for culling again only when its
// sector cannot be reached from the view's. Otherwise (the renderer stopped) it is marked for culling
// and the renderer builds the rest before the light is first drawn.
int luster_insertLight(const light& record);
// Takes an active light out of the table: unlinks it from its planes, clears its active bit and
// uncounts it. An index that names no active light does nothing.
void luster_removeLight(int index);

// Takes the light out of every plane's list of its planelist (later entries move down) and gives the
// nodes back to the free list. The light stays active.
void luster_unlinkLight(light& record);
// Takes the plane out of the planelist of every light in its list and gives those nodes back to the
// free list; the plane's list is left empty. For a plane whose lights are gathered again (a moving
// sprite), so that the planelists keep only the planes the lights reach now.
void luster_unlinkPlane(LusterPlane* plane);
// Every light's planelist emptied onto the free list without touching the planes (which are about to
// be freed); the active lights are marked for culling again.
void luster_forgetLightPlanes();
// Frees every node of the free list and returns how many there were.
int luster_freePlanelists();
// Nodes on the free list (for the tests and the shut-down message).
int luster_freePlanelistCount();

// Spot-light projection: a horiz of 91..100 becomes 90, one of 101..109 becomes 110 (written back); then
// proj (perspective with a vertical field of view of 2 x radius, aspect 1, near 0.1, far range / 1000
// but at least twice the near plane), transform (pitch, angle, 1/1000 scale, the light's position) and
// frustum; rtindex -1, lightmap 0.
void luster_computeLightProjection(light& record);
// 1 when the plane may be lit: a spot light's frustum holds part of it; a point light's box of
// range on every axis around it overlaps the plane's bounding box. A plane without vertices: 0.
int luster_planeTouchesLight(const LusterPlane* plane, const light& record);
// Adds the light to the plane's list in priority order (before the first light of at least its
// priority) and the plane to the light's planelist. A list that holds the light already, or that is
// full, is left as it is.
void luster_linkPlaneLight(LusterPlane* plane, int slot);
// Links the light to every plane it reaches, flooding from its sector through openings that face it.
// 0 when done; 1 when the light is unusable or its sector cannot be reached from the view's sector
// (viewSector): nothing is linked and the caller tries again later.
int luster_collectLitPlanes(int slot);

// The frame's light update: every active light marked for culling is unlinked, its spot projection
// remade and culled again (the mark cleared when culling succeeds); every active spot light with a
// light-map tile of 1..30719 (after animation) takes that tile's texture; every shadow-map index -1.
void luster_updateLights();
