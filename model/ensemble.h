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
#include <memory>
#include <string>
#include <vector>

namespace orbweave {

class FokkerPlanckParticle;

// Relaxation from first principles (the Fokker–Planck equation of the moment directions):
// when `model` is set it replaces the response of whichever particle model the receive
// coil selects, for every particle of the ensemble. The core is the ensemble's own (radius
// _R, _Msat, _T); the rest are the values below. Off (model 0) nothing changes.
struct TRelaxationFP {
    std::int32_t model = 0;        // 0 off, 1 Brownian, 2 Néel
    double hydro_nm = 0;           // hydrodynamic diameter (nm); 0: the core diameter 2·_R
    double viscosity = 8.9e-4;     // Pa·s (water)
    double anisotropy = 0;         // K, J/m³ (Néel)
    TPoint3D easy_axis{0, 0, 1};   // uniaxial easy axis (Néel)
    bool easy_axis_random = false; // a random easy axis per particle (seeded generator)
    double damping = 0.1;          // α (Néel)
    std::int32_t degree = 20;      // expansion degree N
    bool operator==(const TRelaxationFP&) const = default;
};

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
    TRelaxationFP relaxfp;
    // [particle] distribution of the Fokker–Planck model while relaxfp.model is set.
    std::vector<std::shared_ptr<FokkerPlanckParticle>> fp_state;
    std::uint8_t rotconv = 0;
    TMatrix3D Viewmatrix = IdentityMatrix3D();
    TMatrix3D Viewmatrix2 = IdentityMatrix3D();
    T3DData _3DData;
    T3DData2 _3DDataStorage;
};
using TEnsemble_Type = std::vector<TEnsemble>;

} // namespace orbweave
