// Particle ensembles: named sets of magnetic nanoparticles (or spins) that share one set
// of physical parameters and one placement, with the per-particle state the
// magnetization models advance, and an embedded sample set caching every conductor's
// unit field at every particle.
#pragma once

#include "core/arrays.h"
#include "core/matrix3d.h"
#include "core/placement.h"
#include "core/vector3d.h"
#include "model/mfa.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orbweave {

struct TParticle {
    TPoint3D pos;  // in the ensemble's own frame (mm)
    TPoint3D ppos; // placed by the ensemble's Viewmatrix (mm), written by update_MNP
};
using TParticle_Type = std::vector<TParticle>;

struct TEnsemble {
    std::string name;
    std::uint8_t _type = 0; // 0 particle ensemble, 1 spin ensemble
    bool isVisible = true;
    bool isUsed = true;
    bool changed = true; // positions or placement changed
    bool autoupdate = false;
    bool ismoving = false;
    std::string ismoving_cmd = "0 0 0,001 0 0 0 0 0 0";
    std::int32_t ismoving_counter = -1;
    std::int32_t ismoving_reset = -1;
    bool ismoving_path = false;
    std::int32_t ismoving_path_index = -1;
    double ismoving_path_speed = 0;
    double ismoving_path_position = 0;
    std::string settings;
    TParticle_Type mnps;
    TMFA MFA; // the sample set of its particles
    TReal1DArray weightpattern;
    TReal1DArray randompattern;
    std::int32_t data_ordering = 0; // 0..5 = XYZ, XZY, ZXY, YXZ, YZX, ZYX
    // Model state, [particle][sub-particle].
    TInteger1DReal1DArray zeta_var;
    TInteger1DReal1DArray dzeta;
    TInteger1DVector1DArray np;
    TInteger1DVector1DArray lastM;
    TPoint1DArray lastMPPI; // [particle] magnetization of the previous step
    TPoint3D initMdir;
    bool initMdir_rnd = false;
    double _ppi_align = 1000;
    double _ppi_dipole = 1000;
    double _c = 1;         // mol/l
    double _Msat = 480000; // A/m
    double _R = 10;        // nm
    double _T = 300;       // K
    double _relax = 0;
    double _zetainv = 0.00025;
    double _brown = 0.05;
    std::int32_t _relax2 = 5;
    double __alpha = 0;         // derived: Langevin argument per µT
    double __MSatC = 0;         // derived: _Msat · _c
    double _spinT1 = 500;       // ms
    double _spinT2 = 500;       // ms
    double _spinGamma = 42.567; // Hz/µT
    std::uint8_t rotconv = 0;
    TMatrix3D Viewmatrix = IdentityMatrix3D();
    TMatrix3D Viewmatrix2 = IdentityMatrix3D();
    T3DData _3DData;
    T3DData2 _3DDataStorage;
};
using TEnsemble_Type = std::vector<TEnsemble>;

} // namespace orbweave
