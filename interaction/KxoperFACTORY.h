// The operation factory: a new operation of the class an operation id names, made as the menu
// makes it; the repeat command starts the last operation again through it.
#pragma once

#include <cstdint>
#include <memory>

#include "interaction/Kxoper.h"

// A new operation for the id, or null for an id whose command this build does not have (no
// message). The commands built so far: open and add (61204, 61205), the exports (61207 to
// 61230), the mass properties of picks (area, volume, centroid, moments: 61306 to 61310), the
// exact boxes of the model and of picks (62897, 62898) and the points where a ray meets entities
// (63015, whose entry dialog the window gives through openRayEntry), the markup commands (61328
// to 61333, 62958 to 62961), the Create menu's commands but the three-plane point (61241 to
// 61265), blanking picks (61235, 61236), the colour commands (61231 to 61234; the name and
// source-id entries through openTextEntry), deleting picks and faces (61270, 63046) and the face
// and source information (61280 to 61282).
std::unique_ptr<Kxoper> KxCreateOperByID(int32_t id, const KxmodalessMETHOD::OpenFN& openRayEntry = {},
                                         const KxmodalessMETHOD::OpenFN& openTextEntry = {});
