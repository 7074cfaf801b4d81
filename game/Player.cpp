/*
 * Turns the controls into commands for the truck's rig and reads the resulting motion back.
 * Pedals, steering input and gear requests go through the clutch delay and the torque curve to
 * become a wheel force, which the movement step sends out with steering and brakes before it steps
 * the physics. The speed read after that step sets the engine revs of the next frame, so engine
 * and rig form a loop one frame long. Upgrade levels and the N2O tank live in the truck record,
 * which may be null; the readers here then fall back to zero levels and an empty tank.
 */
#include "game/Player.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/BezierMgr.h"
#include "core/CommandMgr.h"
#include "core/Console.h"
#include "core/Engine.h"
#include "core/Helpers.h"
#include "core/Input.h"
#include "core/Object.h"
#include "core/Settings.h"
#include "core/SoundMgr.h"
#include "game/GameOptions.h"
#include "game/MainGame.h"
#include "game/Opady.h"
#include "game/ProfileMgr.h"
#include "game/RaceTable.h"
#include "physics/IntersectSegment.h"
#include "physics/PhysXEngineMgr.h"

namespace {

// Commands read by the driving model.
const int CMD_THROTTLE = 3;
const int CMD_BRAKE = 4;
const int CMD_LEFT = 20, CMD_LEFT2 = 5;
const int CMD_RIGHT = 21, CMD_RIGHT2 = 6;
const int CMD_GEAR_UP = 24;
const int CMD_GEAR_DOWN = 25;
const int CMD_N2O = 36;
const int CMD_HANDBRAKE = 39;

// Thresholds on the level's frame counter. Input and movement wait for frame 150, one physics step
// is taken at frame 210, and regular stepping needs a frame above 220.
const int kInputFrame = 150;
const int kFirstPhysicsFrame = 210;
const int kRunningPhysicsFrame = 220;
// In radians per second: full lock returns to centre in 0.628 / 1.0996 = 0.57 s, and is reached
// from centre in about 0.48 s.
const float kSteerReturnRate = 1.0995574f;
const float kSteerRate = kSteerReturnRate * 1.2f;
const float kControllerDeadZone = 0.02f;
// The gap between start and end level keeps the boost from flickering when the tank is nearly
// empty. A full tank burns for (1 - 0.01) / 0.125 = 7.9 s.
const float kN2OStart = 0.1f;
const float kN2OEnd = 0.01f;
const float kN2OUse = 0.125f;
const float kN2OFillDistance = 2200.0f;
const float kPowerUpActive = 0.01f;

const int kCurvePoints = 13;
const float kCurveStep = 500.0f;
// Torque at 0, 500, ... 6000 rpm. The last entry is only a placeholder, since
// CalculateDrivingForces overwrites it in its scaled copy.
const float kBaseTorque[kCurvePoints] = {20, 420, 540, 748, 982, 1334, 1546, 1644, 1626, 1520, 1120, 814, 2};
const float kN2OTopTorque = 382.0f;
const float kMaxRPM = 6000.0f;
const float kNeedleRPM = 5900.0f;
const float kIdleRPM = 900.0f;
const float kReverseRPMLimit = 4500.0f;
// 0.75 times pi, so metres per second divided by this give wheel turns per second.
const float kWheelCircumference = 2.3561945f;
const float kDriveScale = 2.368421f;

// The rig of the physics scene.
class CPhysXPlayerRig : public IPlayerRig {
public:
    void SetDriveAndSteering(PhysXVehicle* v, float drive, float steer) override {
        PhysXEngineMgr.SetDriveAndSteering(v, drive, steer);
    }
    void PushVehicle(PhysXVehicle* v, float force) override { PhysXEngineMgr.PushVehicle(v, force); }
    void PushVehicleAlongHeading(PhysXVehicle* v, double x) override { PhysXEngineMgr.PushVehicleAlongHeading(v, x); }
    void SetHandbrake(PhysXVehicle* v, bool on) override { PhysXEngineMgr.SetHandbrake(v, on ? 1 : 0); }
    void AddRearWheelForce(PhysXVehicle* v, double x) override { PhysXEngineMgr.AddRearWheelForce(v, x); }
    float GetVehicleSpeed(PhysXVehicle* v) override { return PhysXEngineMgr.GetVehicleSpeed(v); }
    D3DXVECTOR3 GetVehicleVelocity(PhysXVehicle* v) override {
        D3DXVECTOR3 velocity;
        PhysXEngineMgr.GetVehicleVelocity(v, &velocity);
        return velocity;
    }
    void StepPhysics() override { PhysXEngineMgr.Update(); }
};

CPhysXPlayerRig g_PhysXRig;

float Dt() { return Engine.m_fFrameTime; }

void PlayGearSound() {
    const char* sound = (std::rand() % 2 == 0) ? "sounds\\zmiana_biegu_05c.wav" : "sounds\\zmiana_biegu_04c.wav";
    SoundMgr.PlaySound(sound, 0.79f, 0.0f);
}

bool DebugDriving() {
    float on = 0.0f;
    return Console.GetVar("DebugDriving", &on) && on != 0.0f;
}

}  // namespace

CPlayer::CPlayer() : m_pRig(&g_PhysXRig) {}

// Only the pointer is stored and nothing here deletes it, so a rig passed in must outlive its use
// by the player.
void CPlayer::SetRig(IPlayerRig* rig) { m_pRig = rig ? rig : &g_PhysXRig; }

strTruck* CPlayer::Truck() const { return ProfileMgr.m_pTruck; }

// The revs start at idle, not zero. Clearing the latches makes a shift key that is still held
// count as a new press. Position, heading and the N2O tank are left as they are.
void CPlayer::ResetDriving() {
    m_fThrottle = m_fBrake = m_fSteerInput = m_fSteering = 0.0f;
    m_iGear = GEAR_NEUTRAL;
    m_iPendingGear = NO_PENDING_GEAR;
    m_fShiftTimer = 0.0f;
    m_fRPM = kIdleRPM;
    m_fRPMNeedle = m_fDriveForce = m_fWheelForce = m_fEngineBrake = 0.0f;
    m_bN2O = false;
    m_fSpeed = 0.0f;
    m_vVelocity = m_vBodyVelocity = m_vMotionDirection = m_vMotionVelocity = D3DXVECTOR3(0, 0, 0);
    m_bMovingForward = false;
    m_fSlowDownTime = m_fGripMinusTime = m_fGripPlusTime = m_fSlowMotionTime = m_fShieldTime = 0.0f;
    m_iWheelsOnGravel = 0;
    m_bGearUpLatch = m_bGearDownLatch = m_bGearUpRequest = m_bGearDownRequest = false;
}

void CPlayer::HandleInput() {
    // On this early return the pedals, steering input and gear requests keep their last values,
    // and the race commands are not handled either.
    if (Engine.m_bCameraForced || !Settings.InGame || MainGame.m_iLicznik < kInputFrame || !m_hTruck) return;
    const float dt = Dt();
    // Pedals and requests are rebuilt every frame, while m_fSteerInput carries over because the
    // keyboard branch moves it step by step.
    m_fThrottle = m_fBrake = 0.0f;
    m_bGearUpRequest = m_bGearDownRequest = false;
    if (Input.IsDeviceSelected()) {
        const float x = Input.m_fSteering;
        // The sign is taken apart because a negative base with a fractional exponent gives NaN.
        // Linearity 1 is a straight response; linearity 0 squares it, so x = 0.5 gives 0.25 *
        // 0.628 = 0.157. The dead zone is applied to this result, not to the raw axis.
        float steer = (x < 0 ? -1.0f : 1.0f) * std::pow(std::fabs(x), 2.0f - SteeringLinearity) * MAX_STEER_INPUT;
        if (steer > -kControllerDeadZone && steer < kControllerDeadZone) steer = 0.0f;
        m_fSteerInput = steer;
        // Both pedals share one axis, so throttle and brake cannot be on together here. A negative
        // reading is throttle.
        const float y = -Input.m_fPedals;
        if (y > 0) m_fThrottle = y;
        if (y < 0) m_fBrake = -y;
    } else {
        // UpdateFlyCamera uses the same two command numbers for its own movement. Steering below
        // is not bound to a running race.
        if (m_bRaceRunning && !Settings.mucha) {
            if (CmdMgr.IsCommandActive(CMD_THROTTLE)) m_fThrottle = 1.0f;
            if (CmdMgr.IsCommandActive(CMD_BRAKE)) m_fBrake = 1.0f;
        }
        const bool left = CmdMgr.IsCommandActive(CMD_LEFT) || CmdMgr.IsCommandActive(CMD_LEFT2);
        const bool right = CmdMgr.IsCommandActive(CMD_RIGHT) || CmdMgr.IsCommandActive(CMD_RIGHT2);
        if (left) m_fSteerInput = std::max(m_fSteerInput - dt * kSteerRate, -MAX_STEER_INPUT);
        if (right) m_fSteerInput = std::min(m_fSteerInput + dt * kSteerRate, MAX_STEER_INPUT);
        // The clamp at zero stops the return at centre, where it would otherwise swing from side
        // to side by one step.
        if (!left && !right) {
            if (m_fSteerInput > 0)
                m_fSteerInput = std::max(m_fSteerInput - dt * kSteerReturnRate, 0.0f);
            else if (m_fSteerInput < 0)
                m_fSteerInput = std::min(m_fSteerInput + dt * kSteerReturnRate, 0.0f);
        }
    }
    const bool up = CmdMgr.IsCommandActive(CMD_GEAR_UP);
    const bool down = CmdMgr.IsCommandActive(CMD_GEAR_DOWN);
    // A request is raised only in the frame the key goes down, so holding it shifts one gear.
    if (up && !m_bGearUpLatch) m_bGearUpRequest = true;
    if (down && !m_bGearDownLatch) m_bGearDownRequest = true;
    m_bGearUpLatch = up;
    m_bGearDownLatch = down;

    const strTruck* truck = Truck();
    // A running boost goes on while the key is held, until UpdateN2O ends it at 0.01. Starting
    // again needs more than 0.1 in the tank, about 0.09 * 2200 = 198 units of driving.
    m_bN2O = CmdMgr.IsCommandActive(CMD_N2O) && (m_bN2O || (truck && truck->fN2O > kN2OStart));

    // The race commands end with the manual shifting, unless the station's menu takes the frame.
    HandleRaceCommands();
}

// Only chooses the next gear; UpdateWysprzeglenie engages it after the delay. Requests made during
// a pending shift are dropped. If both keys go down together, up wins unless the top gear is
// already in.
void CPlayer::HandleManualShifting() {
    if (GearboxAuto || !m_bRaceRunning || m_iPendingGear != NO_PENDING_GEAR) return;
    if (!m_bGearUpRequest && !m_bGearDownRequest) return;
    if (m_bGearUpRequest && m_iGear < g_iHighestGear)
        m_iPendingGear = m_iGear + 1;
    else if (m_bGearDownRequest && m_iGear > GEAR_REVERSE)
        m_iPendingGear = m_iGear - 1;
    if (m_iPendingGear != NO_PENDING_GEAR) PlayGearSound();
    m_fShiftTimer = 0.0f;
}

void CPlayer::UpdateWysprzeglenie() {
    // Reverse is -1 and "no pending gear" is -2, so this test lets a pending reverse through.
    if (m_iPendingGear < GEAR_REVERSE) return;
    m_fShiftTimer += Dt();
    if (m_fShiftTimer < g_fShiftDelay) return;
    m_iGear = m_iPendingGear;
    m_fShiftTimer = 0.0f;
    m_iPendingGear = NO_PENDING_GEAR;
    if (DebugDriving()) {
        char line[128];
        std::snprintf(line, sizeof line, "Gear %d at %.1f m/s, %.0f rpm", m_iGear, static_cast<double>(m_fSpeed),
                      static_cast<double>(m_fRPM));
        Console.Print(line);
    }
}

// Derives revs from the speed, torque from the revs and wheel force from the torque, then lets the
// automatic gearbox choose. A gear chosen here becomes pending and affects the forces from the
// next call on.
void CPlayer::CalculateDrivingForces() {
    const float dt = Dt();
    const strTruck* truck = Truck();
    const int truckIndex = ProfileMgr.m_pProfile ? std::max(0, ProfileMgr.m_pProfile->iCurrentTruck) : 0;
    const int engineLevel = truck ? truck->iEngineLevel : 0;
    const float tank = truck ? truck->fN2O : 0.0f;
    const float finalDriveFactor = truck ? truck->fFinalDrive : 0.0f;

    float torqueTable[kCurvePoints];
    // Truck index 0 gets 0.45 of the base curve, index 5 gets 0.70.
    const float f = static_cast<float>(truckIndex) * 0.05f + 0.45f;
    for (int k = 0; k < kCurvePoints; ++k) {
        torqueTable[k] = kBaseTorque[k] * f;
        if (m_fSlowDownTime > kPowerUpActive) torqueTable[k] *= 0.5f;
    }
    // Set after the loop, so neither the truck factor nor the slow-down touches it. For truck 0 at
    // 5900 rpm the torque is about 75 normally and about 379 with N2O, before the tank bonus.
    torqueTable[kCurvePoints - 1] = m_bN2O ? kN2OTopTorque : 2.0f;

    const bool pending = m_iPendingGear != NO_PENDING_GEAR;
    // The ratio table starts with reverse: gear -1 is entry 0, neutral entry 1, first gear entry
    // 2. A pending shift uses the neutral entry.
    const int gearIndex = std::clamp(m_iGear + 1, 0, GEAR_RATIOS - 1);
    const float ratio = pending ? g_fGearRatios[1] : g_fGearRatios[gearIndex];
    // Engine levels above 1 lower the factor from 7 to 6, which gives fewer revs at the same
    // speed.
    const float finalDrive = (0.7f - (engineLevel > 1 ? 0.1f : 0.0f)) * finalDriveFactor * 10.0f;

    float rpm;
    // During a shift a throttle of 0.2 gives 1200 rpm, while 0.3 or more falls to the idle floor.
    // In gear the road speed decides: 10 m/s with a total ratio of 10 gives 10 / 2.356 * 10 * 60,
    // about 2546 rpm.
    if (pending)
        rpm = m_fThrottle < 0.3f ? m_fThrottle * kMaxRPM : 0.0f;
    else if (m_iGear == GEAR_NEUTRAL)
        rpm = m_fThrottle * kMaxRPM;
    else
        rpm = m_fSpeed / kWheelCircumference * ratio * finalDrive * 60.0f;
    rpm = std::max(rpm, kIdleRPM);
    m_fRPM = rpm;

    // m_fRPM keeps the uncapped value. Needle, torque lookup and gearbox use this capped one,
    // which stays inside the curve.
    float r = std::min(rpm, kNeedleRPM);
    m_fRPMNeedle += (r / kMaxRPM - m_fRPMNeedle) * dt * 4.0f;
    if (m_iGear == GEAR_REVERSE && m_bMovingForward && r > kReverseRPMLimit) r = kReverseRPMLimit;

    // Finds the first curve point above r, then interpolates. For r = 2750, k is 6 and r0 is 2500,
    // halfway between 1334 and 1546, so 1440 before the truck factor.
    int k = 1;
    while (k < kCurvePoints - 1 && kCurveStep * static_cast<float>(k) <= r) ++k;
    const float r0 = kCurveStep * static_cast<float>(k - 1);
    float torque = torqueTable[k - 1] + (r - r0) / kCurveStep * (torqueTable[k] - torqueTable[k - 1]);
    // A full tank doubles the torque, and the bonus fades as the tank empties.
    if (m_bN2O) torque *= 1.0f + tank;

    m_fDriveForce = torque * m_fThrottle * ratio * finalDrive * kDriveScale;
    if (m_iGear == GEAR_REVERSE) m_fDriveForce = -m_fDriveForce;

    // Throttle 0.5 gives 5 * 3 = 15; at 0.2 or less the cap gives 8 * 3 = 24. Each wheel on gravel
    // adds 20 above speed 1.
    float e = m_fSpeed > 0.3f ? std::min((1.0f - m_fThrottle) * 10.0f, 8.0f) : 0.0f;
    e *= 3.0f;
    if (m_fSpeed > 1.0f) e += static_cast<float>(m_iWheelsOnGravel) * 20.0f;
    m_fEngineBrake = e;
    m_fWheelForce = m_fDriveForce * 20.0f * (0.5f + 0.25f * static_cast<float>(engineLevel));

    if (!GearboxAuto || pending || !m_bRaceRunning) return;
    const int g = m_iGear;
    int next = NO_PENDING_GEAR;
    // Later rules override earlier ones. The wide gap between shifting up at 4450 and down at 3200
    // or 2200 keeps the box from hunting. In neutral, a throttle above about 0.74 revs past 4450
    // and so selects first gear.
    if (r > 4450.0f && m_fThrottle > 0.3f && g != GEAR_REVERSE && g < g_iHighestGear) next = g + 1;
    if (r < 3200.0f && (m_fThrottle < 0.3f || m_fBrake > 0.3f) && g > 1) next = g - 1;
    if (r < 2200.0f && m_fThrottle > 0.7f && g > 1) next = g - 1;
    if ((g == 0 || g == 1) && r < 1000.0f && m_fBrake > 0.5f) next = GEAR_REVERSE;
    if (g == GEAR_REVERSE && r < 1000.0f && m_fThrottle > 0.2f) next = 1;
    if (next != NO_PENDING_GEAR) m_iPendingGear = next;
}

// The rig must get its commands before StepPhysics, and the speed is read after it, so that the
// next frame's revs use the new value.
void CPlayer::UpdateMovement() {
    if (MainGame.m_iLicznik < kInputFrame || !m_hTruck) return;
    const float dt = Dt();
    const strTruck* truck = Truck();
    const int truckIndex = ProfileMgr.m_pProfile ? std::max(0, ProfileMgr.m_pProfile->iCurrentTruck) : 0;
    const int engineLevel = truck ? truck->iEngineLevel : 0;
    const int brakeLevel = truck ? truck->iBrakeLevel : 0;

    // Steering.
    float k = std::min((39.0f - m_fSpeed) / 39.0f, 0.75f);
    // Steering tightens with speed. Up to 9.75 k is 0.75 and the limit 0.9 of the input; at 20
    // they are 0.49 and 0.58. N2O raises the floor from 0.2 to 0.5.
    k = std::max(k, m_bN2O ? 0.5f : 0.2f);
    const float limit = std::min(k * 1.2f, 1.0f);
    float rate = SteeringSpeed * 2.0f + 0.1f;
    // Releasing the wheel or steering to the other side uses the return rate.
    if ((m_fSteering > 0 && m_fSteerInput <= 0) || (m_fSteering < 0 && m_fSteerInput >= 0))
        rate = SteeringReturn * 38.0f + 5.0f;
    const float target = m_fSteerInput * limit;
    const float step = dt * k * rate;
    if (m_fSteering < target)
        m_fSteering = std::min(m_fSteering + step, target);
    else if (m_fSteering > target)
        m_fSteering = std::max(m_fSteering - step, target);

    // Heading push.
    const float side = m_fSteering < 0 ? -1.0f : 1.0f;
    // The push is zero within 0.06 of straight ahead, strongest just outside it and fades with the
    // fourth power: 0.66 at a steering of 0.1, 0.06 at 0.5.
    float g = 1.0f - std::fabs(m_fSteering);
    if (m_fSteering > -0.06f && m_fSteering < 0.06f) g = 0.0f;
    m_pRig->PushVehicleAlongHeading(m_pVehicle, static_cast<double>(g * g * g * g * side * m_fSpeed * 3000.0f));

    float drive = m_fWheelForce * 3.9f;
    float brake = m_fBrake * 9000000.0f * dt * (static_cast<float>(brakeLevel) * 0.4f + 0.8f);

    // Engine level 2 and truck index 3 give 19 + 4 + 3 = 26. Order matters: N2O replaces the
    // slow-down cap, and damage is subtracted from whichever cap was chosen.
    float cap = 19.0f + 2.0f * static_cast<float>(engineLevel) + static_cast<float>(truckIndex);
    if (m_fSlowDownTime > kPowerUpActive) cap = 15.0f;
    if (m_bN2O) cap = 35.0f;
    // The visible truck carries the damage of this race (contacts, repairs); the record only gets
    // it back at the race end.
    const float* damage = m_hTruck->m_fDamage;
    for (int i = 0; i < TRUCK_DAMAGE_ZONES; ++i) cap -= damage[i];

    // Damage shakes the steering about twice a second. Zones 1 to 3 scale the positive half and
    // zones 5 to 7 the negative half, so one-sided damage pulls one way. A mean of 0.6 gives at
    // most 0.15 * 0.4 = 0.06; up to 0.2 there is none.
    float wobble = std::sin(Engine.m_fWorldTime * 14.0f) * 0.15f;
    if (wobble > 0)
        wobble *= std::max(0.0f, (damage[1] + damage[2] + damage[3]) / 3.0f - 0.2f);
    else
        wobble *= std::max(0.0f, (damage[5] + damage[6] + damage[7]) / 3.0f - 0.2f);
    const float steer = m_fSteering + wobble;

    if (m_fSlowDownTime > kPowerUpActive) drive *= 0.5f;
    // Above the cap the drive is cut and a brake grows with the excess, even with the pedal
    // released.
    if (m_fSpeed > cap) {
        drive = 0.0f;
        brake += (m_fSpeed - cap) * 500000.0f * dt;
    }

    if (m_iGear > GEAR_NEUTRAL) {
        m_pRig->SetDriveAndSteering(m_pVehicle, std::max(drive, 0.0f), steer);
        // The push that brakes a rolling truck would move a standing one backwards. With manual
        // gears it therefore needs forward motion; the automatic box uses a held brake to go into
        // reverse.
        const bool mayBrake = GearboxAuto || m_bMovingForward;
        if (drive <= 1.0f && brake > 0.0f && mayBrake) m_pRig->PushVehicle(m_pVehicle, brake);
    } else if (m_iGear == GEAR_REVERSE) {
        // With the automatic box the brake pedal is what backs the truck up, through the same push
        // and only below speed 9.
        if (GearboxAuto) {
            m_pRig->SetDriveAndSteering(m_pVehicle, drive, steer);
            if (m_fSpeed < 9.0f) m_pRig->PushVehicle(m_pVehicle, brake * 1.4f);
        } else {
            // With manual gears the throttle backs up through the push, and the brake pedal
            // becomes a forward drive that stops the backward roll. While the truck still rolls
            // forward that drive is zero.
            drive = std::min(drive, 0.0f);
            brake = std::max(brake, 0.0f);
            m_pRig->SetDriveAndSteering(m_pVehicle, m_bMovingForward ? 0.0f : brake * 10.0f, steer);
            if (m_fSpeed < 9.0f || m_bMovingForward) m_pRig->PushVehicle(m_pVehicle, -0.4f * drive);
        }
    }

    m_pRig->SetHandbrake(m_pVehicle, CmdMgr.IsCommandActive(CMD_HANDBRAKE));

    const int frame = MainGame.m_iLicznik;
    // Regular steps wait for the end of the countdown and a key press; the single early step
    // depends on neither.
    if ((Settings.UpdatePhysics && frame > kRunningPhysicsFrame && m_iCountdown < 0 && MainGame.m_bAnyKeyPressed) ||
        frame == kFirstPhysicsFrame)
        m_pRig->StepPhysics();

    UpdatePozycjeObiektu();
    UpdateSpeed();
}

void CPlayer::UpdateSpeed() {
    m_fSpeed = m_pRig->GetVehicleSpeed(m_pVehicle);
    m_vVelocity = m_vFront * m_fSpeed;
    m_vBodyVelocity = m_pRig->GetVehicleVelocity(m_pVehicle);
    const D3DXVECTOR3 d = m_vPosition - m_vPrevPosition;
    const float length = D3DXVec3Length(&d);
    // Below this distance m_vPrevPosition stays put, so slow creeping adds up until it counts.
    // Direction and the forward flag keep their last values, and nothing is divided by a zero
    // length.
    if (length > 0.0001f) {
        m_vMotionDirection = d / length;
        m_vMotionVelocity = m_vMotionDirection * m_fSpeed;
        m_vPrevPosition = m_vPosition;
        m_bMovingForward = D3DXVec3Dot(&m_vFront, &m_vMotionDirection) > 0.0f;
    }
}

// A gain is added before the burn, so it can keep a nearly empty boost alive. Without N2O the tank
// fills with distance: at speed 22 it gains 0.01 a second.
void CPlayer::UpdateN2O(float amount) {
    strTruck* truck = Truck();
    if (!truck) return;
    const float dt = Dt();
    truck->fN2O += amount;
    if (m_bN2O) {
        truck->fN2O -= dt * kN2OUse;
        if (truck->fN2O < kN2OEnd) {
            truck->fN2O = kN2OEnd;
            m_bN2O = false;
        }
    } else {
        truck->fN2O += m_fSpeed * dt / kN2OFillDistance;
    }
    truck->fN2O = std::clamp(truck->fN2O, 0.0f, 1.0f);
}

void CPlayer::UpdatePowerUpTimers() {
    const float dt = Dt();
    for (float* t : {&m_fShieldTime, &m_fSlowDownTime, &m_fGripMinusTime, &m_fGripPlusTime})
        *t = std::max(*t - dt, 0.0f);
    // This timer runs at double rate, so a value of 6 lasts 3 s of frame time. The global time
    // speed is rewritten on each call, which overrides any value set elsewhere.
    m_fSlowMotionTime = std::max(m_fSlowMotionTime - 2.0f * dt, 0.0f);
    Settings.GlobalTimeSpeed = m_fSlowMotionTime > 0.0f ? 0.55f : 1.0f;
}

// The factor Dt() * 130 is 1 at 130 frames a second. At that rate, speed 20 and swing 0.5 give 20
// * 0.4 * 0.15 = 1.2. Rain and the grip effects multiply, so rain with reduced grip gives 4.8.
void CPlayer::ApplyTurnAssist(float cameraSwing) {
    double x = m_fSpeed * 0.4 * (Dt() * 130.0) * (cameraSwing * 0.3);
    if (Opady.m_bRaining) x *= 2.0;
    if (m_fGripMinusTime > 0.0f) x *= 2.0;
    if (m_fGripPlusTime > 0.0f) x *= 0.1;
    m_pRig->AddRearWheelForce(m_pVehicle, x);
}
