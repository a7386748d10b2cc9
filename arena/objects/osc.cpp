/*
 * Keeps a linked list of oscillators and works out where each one is at a given time as it swings
 * about its centre and dies away. OSC_Create fixes the frequency and returns a key, which the
 * other calls use to find the node. The list owns its nodes, and the position OSC_Evaluate returns
 * lies inside one, so it lasts only as long as the node and changes with the next evaluation.
 */
#include "arena/objects/osc.h"

#include <cmath>

namespace {

// One oscillator ("OscLtr").
struct Oscillator {
    float phase, mass, start, duration;
    int key;
    float damping, stiffness;
    CVector3 amplitude, centre;
    float frequency[3];
    CVector3 position;
    Oscillator* next;
};

Oscillator* g_head = nullptr;

Oscillator* find(int key) {
    for (Oscillator* o = g_head; o; o = o->next)
        if (o->key == key) return o;
    return nullptr;
}

} // namespace

void OSC_Reset() {
    g_head = nullptr;
}

void OSC_FreeAll() {
    while (g_head) {
        Oscillator* next = g_head->next;
        delete g_head;
        g_head = next;
    }
}

int OSC_Create(const CVector3& centre, const CVector3& amplitude, float phase, float mass, float start, float damping,
               float stiffness, float duration, int) {
    Oscillator* o = new Oscillator{};
    o->phase = phase, o->mass = mass, o->start = start, o->duration = duration;
    o->damping = damping, o->stiffness = stiffness;
    o->amplitude = amplitude, o->centre = centre, o->position = centre;
    // An over-damped setting has no real frequency: it does not swing.
    const float d = damping / (2 * mass);
    // The damped angular frequency squared; mass must not be 0. With mass 1, damping 2 and
    // stiffness 26, d is 1, w2 is 25 and the frequency 5.
    const float w2 = stiffness / mass - d * d;
    const float w = w2 > 0 ? std::sqrt(w2) : 0.0f;
    o->frequency[0] = o->frequency[1] = o->frequency[2] = w;
    // New nodes go in at the front, so the head has the highest key and one more is unique in the
    // list.
    o->key = g_head ? g_head->key + 1 : 1;
    o->next = g_head;
    g_head = o;
    return o->key;
}

void OSC_Remove(int key) {
    // Walks the links rather than the nodes, so the head is unlinked in the same way as any other.
    for (Oscillator** at = &g_head; *at; at = &(*at)->next)
        if ((*at)->key == key) {
            Oscillator* o = *at;
            *at = o->next;
            delete o;
            return;
        }
}

const CVector3* OSC_Evaluate(int key, float t) {
    Oscillator* o = find(key);
    if (!o) return nullptr;
    float dt = t - o->start;
    // A time before the start becomes a huge one, past any ordinary duration, so the result rests
    // at the centre.
    if (dt < 0) dt = 1e10f;
    const float pi = 3.14159265358979f;
    // Falls along half a cosine: 1 at the start, 0.5 halfway and 0 from the duration on. The first
    // test also keeps a duration of 0 out of the division.
    const float envelope = dt >= o->duration ? 0.0f : (std::cos(dt / o->duration * pi) + 1) / 2;
    auto axis = [&](int i, float c, float a) { return c + envelope * std::cos(dt * o->frequency[i] + o->phase) * a; };
    o->position = CVector3(axis(0, o->centre.x, o->amplitude.x), axis(1, o->centre.y, o->amplitude.y),
                           axis(2, o->centre.z, o->amplitude.z));
    return &o->position;
}

float OSC_Energy(int key, float t) {
    const Oscillator* o = find(key);
    if (!o) return 0;
    const CVector3& a = o->amplitude;
    // Half the stiffness times the squared amplitude, decaying with damping over mass.
    // OSC_Evaluate's envelope plays no part, so this does not reach 0 at the duration.
    return std::exp(-(t - o->start) * o->damping / o->mass) * (a.x * a.x + a.y * a.y + a.z * a.z) * o->stiffness * 0.5f;
}

int OSC_Count() {
    int n = 0;
    for (const Oscillator* o = g_head; o; o = o->next) ++n;
    return n;
}
