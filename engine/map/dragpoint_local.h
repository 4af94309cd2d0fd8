#pragma once
// The step budget of dragpoint's walks, for tests that check the guard on a small map.

extern int dragpointStepBudget; // 16384; the test reset restores it
