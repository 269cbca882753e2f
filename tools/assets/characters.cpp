// The character images: the player's framed card and the three creature kinds (imp, slime, ghost), each
// in three walk poses, front view in the left half and back view in the right half of a 256 x 128 picture.
#include <functional>

#include "assets/pictures.h"

namespace qv::assets {

namespace {

// Design units: the card is 36 wide and 40 tall (its size in tenths of a world unit), y growing downwards,
// the feet on y = 38. Each half of the picture maps the card with its own aspect, so shapes stay round
// on the card in the game even though the half is square in pixels.
constexpr float CARD_W = 36.0f;
constexpr float CARD_H = 40.0f;
constexpr float MID = CARD_W / 2.0f;
constexpr float GROUND = 38.0f;
constexpr int HALF_PIXELS = CHARACTER_WIDTH / 2;

using Sdf = std::function<float(Vec2)>;
using Paint = std::function<Rgba(Vec2)>;

// One half of a character picture, and the drawing calls the characters share.
struct Side {
    // Held by reference: the front and back sides draw into one canvas, which must outlive both.
    Canvas& canvas;
    View view;
    bool back;

    Side(Canvas& c, bool back_view) : canvas(c), back(back_view) {
        int left = back_view ? HALF_PIXELS : 0;
        // CARD_W and CARD_H are floats, so these divisions keep their fractions. With halves of
        // 128 x 128 pixels the scales are 128 / 36 = 3.56 across and 128 / 40 = 3.2 down.
        view.scale_x = HALF_PIXELS / CARD_W;
        view.scale_y = CHARACTER_HEIGHT / CARD_H;
        view.offset_x = static_cast<float>(left);
        // The clip limits follow the half being drawn, 0 to 128 or 128 to 256, so that a shape
        // reaching over the card's edge does not spill into the other view.
        view.clip_x0 = left;
        view.clip_x1 = left + HALF_PIXELS;
    }
    void fill(const Sdf& sdf, const Paint& paint, float opacity = 1.0f) {
        // The box is the whole card for each shape, so callers need no bounds of their own.
        // Distances are negative inside a shape and positive outside.
        canvas.fill(view, Box{0, 0, CARD_W, CARD_H}, sdf, paint, opacity);
    }
    void fill(const Sdf& sdf, Rgba colour, float opacity = 1.0f) { fill(sdf, Flat{colour}, opacity); }
    // A dark rim of the given width under the fill, the cartoon look that keeps shapes readable when small.
    void outlined(const Sdf& sdf, const Paint& paint, Rgba rim, float width = 0.55f) {
        // Subtracting the width grows the shape: a point 0.3 outside gets 0.3 - 0.55 = -0.25 and
        // falls inside the rim. The rim is painted as a full shape first and the fill then covers
        // its middle, so swapping the two calls would hide the fill.
        fill([&](Vec2 p) { return sdf(p) - width; }, rim);
        fill(sdf, paint);
    }
    void outlined(const Sdf& sdf, Rgba colour, Rgba rim, float width = 0.55f) {
        outlined(sdf, Flat{colour}, rim, width);
    }
    // The soft edge comes from the paint: full strength from 0.8 inside the ellipse, half on its
    // outline and an eighth at 0.6 outside, where the shape ends. Call it before the figure is
    // drawn, or the shadow lies over the feet.
    void shadow(float rx, float ry, float strength) {
        fill([=](Vec2 p) { return sd_ellipse(p, Vec2{MID, GROUND - 0.2f}, rx, ry) - 0.6f; },
             [=](Vec2 p) {
                 float d = sd_ellipse(p, Vec2{MID, GROUND - 0.2f}, rx, ry);
                 return rgb(20, 20, 30, strength * clamp01(0.5f - d / 1.6f));
             });
    }
};

// A shaded paint: light at the top of the shape, darker at the bottom.
Paint shaded(Rgba light, Rgba dark, float y0, float y1) { return VGradient{light, dark, y0, y1}; }

// Where the feet go for a pose: the lifted foot rises and tucks in a little.
struct Legs {
    // Heights in design units; zero means the foot is on the ground. At most one of the two is
    // set.
    float lift_left = 0, lift_right = 0;  // screen left and right
};
// Both views show the same moment of the walk, so the screen side swaps between them. For
// Stride::LEFT the front view sets lift_left to 2.2 and the back view sets lift_right.
Legs legs_for(Stride stride, bool back) {
    // Frame 03 lifts the character's right leg: screen left from the front, screen right from behind.
    bool lift_screen_left = (stride == Stride::LEFT) != back;
    Legs legs;
    // Must come before the assignment below: for STAND the flag above still has a value, true in
    // the back view, and would lift a foot of a standing figure.
    if (stride == Stride::STAND) return legs;
    (lift_screen_left ? legs.lift_left : legs.lift_right) = 2.2f;
    return legs;
}
// Negative is up, since y grows downwards. Callers add it to the hips and everything above but not
// to the feet, so the body rises in a stride while the planted foot stays put.
float bob_for(Stride stride) { return stride == Stride::STAND ? 0.0f : -0.7f; }

// ----- the player -----------------------------------------------------------------------------------------

const Rgba INK = rgb(40, 28, 36);
const Rgba SKIN = rgb(255, 214, 178);
const Rgba SKIN_DARK = rgb(236, 172, 138);
const Rgba HAIR = rgb(118, 66, 34);
const Rgba HAIR_DARK = rgb(84, 44, 22);
const Rgba COAT = rgb(255, 204, 60);
const Rgba COAT_DARK = rgb(232, 148, 34);
const Rgba SCARF = rgb(222, 52, 60);
const Rgba TROUSERS = rgb(64, 66, 120);
const Rgba BOOT = rgb(126, 72, 40);
const Rgba PACK = rgb(160, 102, 54);
const Rgba PACK_DARK = rgb(122, 74, 40);

// Layers go from back to front. The first fill returns -1 for every point and so covers the whole
// card, which is why paint_player can treat its picture as opaque.
void player_card_background(Side& s) {
    const float inset = 1.5f;
    // The frame: navy with a gold line, so the card's full rectangle reads as a deliberate playing card.
    s.fill([](Vec2) { return -1.0f; }, rgb(30, 38, 78));
    s.fill([=](Vec2 p) { return sd_round_box(p, Vec2{MID, CARD_H / 2}, MID - inset, CARD_H / 2 - inset, 1.6f); },
           shaded(rgb(96, 168, 236), rgb(196, 232, 250), inset, CARD_H * 0.8f));
    // Soft sun rays behind the character.
    s.fill([=](Vec2 p) { return sd_circle(p, Vec2{MID, 16.0f}, 13.0f); },
           [=](Vec2 p) {
               // Opacity falls with the square of the distance: 0.45 in the centre, about 0.11
               // halfway out and 0 at the radius of 13, so the circle shows no edge.
               float d = length(p - Vec2{MID, 16.0f}) / 13.0f;
               return rgb(255, 250, 220, 0.45f * (1.0f - d) * (1.0f - d));
           });
    // A grassy hill for the feet, clipped to the panel.
    s.fill([=](Vec2 p) {
               // The ellipse's centre lies below the card at y = 47, so only its top, from y =
               // 35.5 down, is seen. Without the intersection with the panel it would paint over
               // the navy frame at the bottom.
               float hill = sd_ellipse(p, Vec2{MID, GROUND + 9.0f}, 24.0f, 11.5f);
               float panel = sd_round_box(p, Vec2{MID, CARD_H / 2}, MID - inset, CARD_H / 2 - inset, 1.6f);
               return sd_intersect(hill, panel);
           },
           shaded(rgb(120, 196, 92), rgb(70, 150, 70), 35.0f, CARD_H));
    s.fill([=](Vec2 p) {
               // The absolute value turns the outline of the box into a band, 0.28 to each side of
               // it, so the gold line is 0.56 wide and runs 0.75 inside the card's edge.
               float ring = sd_round_box(p, Vec2{MID, CARD_H / 2}, MID - 0.75f, CARD_H / 2 - 0.75f, 1.4f);
               return std::fabs(ring) - 0.28f;
           },
           rgb(236, 196, 90));
    // Corner studs.
    for (int i = 0; i < 4; ++i) {
        // The low bit of i picks left or right and the next one top or bottom, giving (2.4, 2.4),
        // (33.6, 2.4), (2.4, 37.6) and (33.6, 37.6). Summing the absolute differences makes each
        // stud a diamond.
        Vec2 c{i % 2 ? CARD_W - 2.4f : 2.4f, i / 2 ? CARD_H - 2.4f : 2.4f};
        s.fill([=](Vec2 p) { return std::fabs(p.x - c.x) + std::fabs(p.y - c.y) - 0.9f; }, rgb(250, 220, 120));
    }
}

// Parts are painted from back to front and later ones hide the joints of earlier ones: the coat
// covers hips and shoulders, and the head covers the upper middle of the scarf. Moving a block
// changes what overlaps what.
void player_side(Side& s, Stride stride) {
    player_card_background(s);
    s.shadow(6.8f, 1.3f, 0.3f);
    Legs legs = legs_for(stride, s.back);
    float bob = bob_for(stride);

    // Legs and boots.
    for (int i = 0; i < 2; ++i) {
        float side = i == 0 ? -1.0f : 1.0f;
        float lift = i == 0 ? legs.lift_left : legs.lift_right;
        Vec2 hip{MID + side * 2.5f, 29.0f + bob};
        // A lifted left foot ends at x = 18 - (2.9 - 0.66) = 15.76 and y = 32.8. A planted one has
        // y = 35, which puts its boot's centre at 36.2 and its rim's lower edge at 38.05,
        // practically on GROUND.
        Vec2 foot{MID + side * (2.9f - lift * 0.3f), 35.0f - lift};
        s.outlined([=](Vec2 p) { return sd_capsule(p, hip, foot, 1.7f, 1.5f); }, TROUSERS, INK);
        Vec2 boot{foot.x + side * 0.4f, foot.y + 1.2f};
        s.outlined([=](Vec2 p) { return sd_round_box(p, boot, 2.1f, 1.3f, 1.0f); },
                   shaded(rgb(160, 96, 56), BOOT, boot.y - 1.3f, boot.y + 1.3f), INK);
    }
    // Arms swing against the legs: the arm on the lifted leg's side goes back, the other comes forward.
    for (int i = 0; i < 2; ++i) {
        float side = i == 0 ? -1.0f : 1.0f;
        float lift = i == 0 ? legs.lift_left : legs.lift_right;
        float other = i == 0 ? legs.lift_right : legs.lift_left;
        // Lifts are 0 or 2.2, so dividing by 2.2 gives exactly -1 or +1 in a stride and 0 when
        // standing. A different lift in legs_for needs the same change here and in imp_side.
        float swing = (other - lift) / 2.2f;  // +1 forward, -1 back
        Vec2 shoulder{MID + side * 4.6f, 20.6f + bob};
        Vec2 hand{MID + side * (6.4f + swing * 0.6f), 27.6f + bob - swing * 1.6f};
        s.outlined([=](Vec2 p) { return sd_capsule(p, shoulder, hand, 1.6f, 1.35f); },
                   shaded(COAT, COAT_DARK, 20.0f, 29.0f), INK);
        s.outlined([=](Vec2 p) { return sd_circle(p, hand + Vec2{0, 0.9f}, 1.35f); }, SKIN, INK);
    }
    // The coat.
    Vec2 body{MID, 24.6f + bob};
    s.outlined([=](Vec2 p) { return sd_round_box(p, body, 5.3f, 5.4f, 2.4f); },
               shaded(COAT, COAT_DARK, body.y - 5.4f, body.y + 5.4f), INK);
    // Drawn for both views and before the pack, which then hides the middle of the belt from
    // behind and leaves only its ends showing.
    s.fill([=](Vec2 p) { return sd_round_box(p, body + Vec2{0, 3.6f}, 5.2f, 0.55f, 0.3f); }, rgb(130, 80, 40));
    if (!s.back) {
        s.fill([=](Vec2 p) { return sd_capsule(p, Vec2{MID, 20.5f + bob}, Vec2{MID, 29.5f + bob}, 0.22f, 0.22f); },
               rgb(200, 120, 30));
        for (int i = 0; i < 2; ++i) {
            float side = i == 0 ? -1.0f : 1.0f;
            Vec2 a{MID + side * 3.1f, 19.8f + bob}, b{MID + side * 3.4f, 27.6f + bob};
            s.fill([=](Vec2 p) { return sd_capsule(p, a, b, 0.55f, 0.55f); }, PACK_DARK);
        }
        s.fill([=](Vec2 p) { return sd_round_box(p, body + Vec2{0, 3.6f}, 0.9f, 0.7f, 0.2f); }, rgb(250, 220, 110));
    } else {
        // The backpack with its rolled blanket.
        Vec2 pack{MID, 24.4f + bob};
        s.outlined([=](Vec2 p) { return sd_round_box(p, pack, 4.3f, 4.6f, 1.5f); },
                   shaded(PACK, PACK_DARK, pack.y - 4.6f, pack.y + 4.6f), INK);
        s.outlined([=](Vec2 p) { return sd_round_box(p, pack + Vec2{0, -2.6f}, 4.5f, 1.7f, 1.3f); },
                   shaded(rgb(176, 114, 62), PACK_DARK, pack.y - 4.5f, pack.y - 1.0f), INK, 0.4f);
        s.fill([=](Vec2 p) { return sd_round_box(p, pack + Vec2{0, -1.0f}, 0.8f, 0.9f, 0.25f); },
               rgb(250, 214, 100));
        s.outlined([=](Vec2 p) { return sd_capsule(p, Vec2{MID - 4.6f, 19.0f + bob}, Vec2{MID + 4.6f, 19.0f + bob},
                                                   1.35f, 1.35f); },
                   shaded(rgb(110, 170, 110), rgb(66, 120, 80), 17.5f + bob, 20.5f + bob), INK, 0.45f);
    }
    // Scarf.
    Vec2 neck{MID, 19.3f + bob};
    s.outlined([=](Vec2 p) { return sd_round_box(p, neck, 4.0f, 1.3f, 1.2f); }, SCARF, INK, 0.45f);
    if (!s.back) {
        s.outlined([=](Vec2 p) { return sd_capsule(p, neck + Vec2{2.2f, 0.6f}, neck + Vec2{2.9f, 4.6f}, 0.95f, 0.8f); },
                   SCARF, INK, 0.4f);
    } else {
        // From behind the scarf's ends stream out in the wind of walking.
        float flutter = stride == Stride::STAND ? 0.0f : (stride == Stride::LEFT ? 0.8f : -0.6f);
        // Flutter is added to one end and taken from the other, so they move against each other:
        // their y offsets are 2.0 and 4.0 when standing, 2.8 and 3.2 for LEFT, 1.4 and 4.6 for the
        // other stride. Joining both in one shape gives them a common rim with no dark line where
        // they cross.
        s.outlined([=](Vec2 p) {
                       return sd_union(sd_capsule(p, neck + Vec2{1.5f, 0.2f}, neck + Vec2{6.2f, 2.0f + flutter}, 0.9f, 0.6f),
                                       sd_capsule(p, neck + Vec2{1.5f, 0.6f}, neck + Vec2{5.4f, 4.0f - flutter}, 0.85f, 0.55f));
                   },
                   SCARF, INK, 0.4f);
    }
    // Head.
    Vec2 head{MID, 12.6f + bob};
    for (int i = 0; i < 2; ++i) {
        float side = i == 0 ? -1.0f : 1.0f;
        // The ears come before the head, whose circle covers their inner part so that they seem to
        // grow out from behind it.
        s.outlined([=](Vec2 p) { return sd_ellipse(p, head + Vec2{side * 6.7f, 1.0f}, 1.1f, 1.5f); }, SKIN_DARK, INK, 0.4f);
    }
    s.outlined([=](Vec2 p) { return sd_circle(p, head, 6.8f); }, shaded(SKIN, SKIN_DARK, head.y - 2.0f, head.y + 9.0f),
               INK);
    if (!s.back) {
        // Hair on top with a fringe.
        s.fill([=](Vec2 p) {
                   float cap = sd_intersect(sd_circle(p, head, 7.05f), p.y - (head.y - 2.6f));
                   float fringe = sd_union(sd_circle(p, head + Vec2{-3.6f, -2.6f}, 2.1f),
                                           sd_union(sd_circle(p, head + Vec2{0.2f, -3.0f}, 2.3f),
                                                    sd_circle(p, head + Vec2{3.9f, -2.4f}, 1.9f)));
                   return sd_intersect(sd_union(cap, fringe), sd_circle(p, head, 7.05f));
               },
               shaded(HAIR, HAIR_DARK, head.y - 7.0f, head.y));
        s.fill([=](Vec2 p) { return sd_capsule(p, head + Vec2{-1.6f, -6.6f}, head + Vec2{0.6f, -8.8f}, 0.6f, 0.25f); },
               HAIR);
        // Eyes, cheeks and a smile.
        for (int i = 0; i < 2; ++i) {
            float side = i == 0 ? -1.0f : 1.0f;
            Vec2 eye = head + Vec2{side * 2.5f, 1.2f};
            s.fill([=](Vec2 p) { return sd_ellipse(p, eye, 0.95f, 1.35f); }, rgb(40, 30, 48));
            // The glint's offset is not multiplied by side, so it sits on the same side in both
            // eyes, as a reflection of one light would. Mirroring it would look like two lights.
            s.fill([=](Vec2 p) { return sd_circle(p, eye + Vec2{0.3f, -0.5f}, 0.38f); }, rgb(255, 255, 255));
            s.fill([=](Vec2 p) { return sd_ellipse(p, head + Vec2{side * 4.1f, 3.1f}, 1.2f, 0.65f); },
                   rgb(255, 130, 130, 0.55f));
        }
        s.fill([=](Vec2 p) {
                   // A ring of radius 1.5 gives the mouth its curve, and the second term keeps
                   // only what is lower than 3.2 below the head's centre. The arc left over is the
                   // smile.
                   float ring = std::fabs(length(p - (head + Vec2{0, 2.6f})) - 1.5f) - 0.28f;
                   return sd_intersect(ring, (head.y + 3.2f) - p.y);
               },
               rgb(150, 50, 50));
    } else {
        // The back of the head is all hair.
        s.fill([=](Vec2 p) { return sd_intersect(sd_circle(p, head, 7.05f), p.y - (head.y + 4.6f)); },
               shaded(HAIR, HAIR_DARK, head.y - 6.0f, head.y + 5.0f));
        // Lowers the hairline in the middle: the tuft reaches 6.6 below the head's centre, against
        // 4.6 for the hair above. The circle keeps it from sticking out past the head.
        s.fill([=](Vec2 p) {
                   float tuft = sd_ellipse(p, head + Vec2{0, 4.2f}, 5.6f, 2.4f);
                   return sd_intersect(tuft, sd_circle(p, head, 7.05f));
               },
               HAIR_DARK);
        for (int i = -1; i <= 1; ++i) {
            Vec2 a = head + Vec2{i * 2.3f, -4.5f}, b = head + Vec2{i * 2.9f, 2.0f};
            s.fill([=](Vec2 p) { return sd_capsule(p, a, b, 0.2f, 0.12f); }, rgb(70, 36, 18, 0.7f));
        }
        s.fill([=](Vec2 p) { return sd_capsule(p, head + Vec2{-0.6f, -6.6f}, head + Vec2{1.4f, -8.8f}, 0.6f, 0.25f); },
               HAIR);
    }
}

// ----- the imp (kind 0): crimson, horned, bat-winged -----------------------------------------------------

const Rgba IMP_RED = rgb(228, 50, 52);
const Rgba IMP_DARK = rgb(150, 18, 36);
const Rgba IMP_INK = rgb(58, 6, 18);
const Rgba IMP_WING = rgb(124, 22, 44);
const Rgba IMP_HORN = rgb(244, 230, 196);

// One outline serves both wings: for the right one each sampled point is mirrored, so x = 28 is
// looked up at x = 8. The two sign changes of turn cancel out, and both wings rotate by flap in
// the mirrored space, which makes them beat symmetrically.
void imp_wing(Side& s, float side, float flap, float bob) {
    // A bat wing drawn for the screen-left side and mirrored; flap turns it about the shoulder.
    const Vec2 shape[] = {{13.0f, 18.5f}, {8.0f, 12.6f}, {3.4f, 12.2f}, {4.2f, 15.8f}, {2.6f, 19.0f},
                          {5.4f, 18.8f}, {5.2f, 22.4f}, {8.0f, 20.6f}, {9.8f, 23.4f}, {13.4f, 22.0f}};
    Vec2 shoulder{13.0f, 20.0f + bob};
    float turn = -flap * side;
    s.outlined([=](Vec2 p) {
                   Vec2 q = p;
                   if (side > 0) q.x = CARD_W - q.x;
                   // The sampled point is moved, not the polygon. The shoulder already contains
                   // the bob, so the rotation comes first and the bob is removed afterwards to
                   // reach the polygon's own coordinates. The other order would turn the wing
                   // about the wrong point.
                   q = rotate(q, shoulder, side > 0 ? -turn : turn);
                   q.y -= bob;
                   return sd_polygon(q, shape, 10);
               },
               shaded(IMP_WING, rgb(90, 14, 34), 11.0f + bob, 23.0f + bob), IMP_INK, 0.45f);
    // Wing bones.
    for (int i = 0; i < 3; ++i) {
        const Vec2 tip[] = {{3.6f, 12.6f}, {2.9f, 18.8f}, {5.4f, 22.0f}};
        Vec2 base{12.0f, 19.0f};
        // Repeats the mapping used for the wing's skin. The two must stay the same, or the bones
        // slide off the wing when it flaps.
        s.fill([=](Vec2 p) {
                   Vec2 q = p;
                   if (side > 0) q.x = CARD_W - q.x;
                   q = rotate(q, shoulder, side > 0 ? -turn : turn);
                   q.y -= bob;
                   return sd_capsule(q, base, tip[i], 0.35f, 0.12f);
               },
               rgb(200, 70, 80, 0.8f));
    }
}

void imp_tail(Side& s, float bob, float sway) {
    Vec2 pts[5];
    if (!s.back) {
        const Vec2 base[5] = {{22.0f, 31.0f}, {27.0f, 31.8f}, {30.0f, 29.0f}, {30.6f, 25.0f}, {29.4f, 22.2f}};
        for (int i = 0; i < 5; ++i) pts[i] = base[i];
    } else {
        const Vec2 base[5] = {{18.0f, 30.5f}, {22.0f, 33.0f}, {27.0f, 32.0f}, {29.6f, 28.0f}, {29.0f, 24.0f}};
        for (int i = 0; i < 5; ++i) pts[i] = base[i];
    }
    // The sway grows along the tail: nothing at the root, where i = 0, and the full amount at the
    // tip, where i = 4. The bob moves all five points alike, so the root stays on the body. The
    // lambda below copies the points, so this has to happen first.
    for (int i = 0; i < 5; ++i) pts[i] = pts[i] + Vec2{sway * i * 0.25f, bob};
    auto tail = [=](Vec2 p) {
        float d = 1e9f;
        // Each segment's end radius equals the next one's start radius, 0.8, 0.65 and 0.5 at the
        // inner joints, so the tail tapers from 0.95 to 0.35 without steps. The large starting
        // distance leaves the first union unaffected.
        for (int i = 0; i < 4; ++i) d = sd_union(d, sd_capsule(p, pts[i], pts[i + 1], 0.95f - i * 0.15f, 0.8f - i * 0.15f));
        return d;
    };
    Vec2 tip = pts[4];
    const Vec2 arrow[3] = {{tip.x - 1.9f, tip.y + 0.6f}, {tip.x - 0.3f, tip.y - 3.0f}, {tip.x + 1.8f, tip.y + 0.2f}};
    s.outlined([=](Vec2 p) { return sd_union(tail(p), sd_polygon(p, arrow, 3)); }, IMP_DARK, IMP_INK, 0.45f);
}

void imp_side(Side& s, Stride stride) {
    s.shadow(7.4f, 1.4f, 0.32f);
    Legs legs = legs_for(stride, s.back);
    float bob = bob_for(stride);
    float flap = stride == Stride::STAND ? 0.0f : (stride == Stride::LEFT ? 0.3f : -0.2f);
    float sway = stride == Stride::STAND ? 0.0f : (stride == Stride::LEFT ? 0.6f : -0.6f);

    // From the front the wings and tail are behind the imp, so they go under the rest. In the back
    // view the same three calls come last, over the body.
    if (!s.back) {
        imp_wing(s, -1, flap, bob);
        imp_wing(s, 1, flap, bob);
        imp_tail(s, bob, sway);
    }
    for (int i = 0; i < 2; ++i) {
        float side = i == 0 ? -1.0f : 1.0f;
        float lift = i == 0 ? legs.lift_left : legs.lift_right;
        Vec2 hip{MID + side * 3.2f, 29.5f + bob};
        Vec2 foot{MID + side * 3.8f, 35.8f - lift};
        s.outlined([=](Vec2 p) { return sd_capsule(p, hip, foot, 1.9f, 1.4f); }, IMP_DARK, IMP_INK);
        Vec2 toe{foot.x + side * 0.6f, foot.y + 0.8f};
        s.outlined([=](Vec2 p) { return sd_ellipse(p, toe, 2.5f, 1.25f); }, rgb(120, 14, 30), IMP_INK);
        for (int k = -1; k <= 1; ++k) {
            Vec2 claw{toe.x + k * 1.3f + side * 0.3f, toe.y + 0.9f};
            const Vec2 tri[3] = {{claw.x - 0.45f, claw.y - 0.5f}, {claw.x + 0.45f, claw.y - 0.5f}, {claw.x, claw.y + 0.5f}};
            s.fill([=](Vec2 p) { return sd_polygon(p, tri, 3); }, IMP_HORN);
        }
    }
    // Arms: short, clawed, reaching.
    for (int i = 0; i < 2; ++i) {
        float side = i == 0 ? -1.0f : 1.0f;
        float lift = i == 0 ? legs.lift_left : legs.lift_right;
        float other = i == 0 ? legs.lift_right : legs.lift_left;
        float swing = (other - lift) / 2.2f;
        Vec2 shoulder{MID + side * 6.4f, 23.0f + bob};
        Vec2 hand{MID + side * 9.2f, 27.2f + bob - swing * 1.4f};
        s.outlined([=](Vec2 p) { return sd_capsule(p, shoulder, hand, 1.5f, 1.2f); }, IMP_RED, IMP_INK);
    }
    // Body: an egg of crimson with a lighter belly.
    Vec2 body{MID, 23.8f + bob};
    auto body_sdf = [=](Vec2 p) { return sd_ellipse(p, body, 8.2f, 8.8f); };
    // Horns first, so that the body's rim overlaps their roots.
    for (int i = 0; i < 2; ++i) {
        float side = i == 0 ? -1.0f : 1.0f;
        Vec2 a{MID + side * 4.6f, 17.4f + bob}, b{MID + side * 6.6f, 12.8f + bob}, c{MID + side * 6.1f, 8.6f + bob};
        s.outlined([=](Vec2 p) {
                       // The two capsules meet at b with the same radius of 1.05, and the smooth
                       // union rounds the bend between them.
                       return sd_smooth_union(sd_capsule(p, a, b, 1.9f, 1.05f), sd_capsule(p, b, c, 1.05f, 0.15f), 0.4f);
                   },
                   shaded(IMP_HORN, rgb(200, 170, 130), 8.0f + bob, 17.0f + bob), IMP_INK, 0.45f);
    }
    s.outlined(body_sdf, shaded(rgb(246, 84, 76), IMP_DARK, body.y - 8.8f, body.y + 8.8f), IMP_INK);
    // A sheen on the upper left.
    s.fill([=](Vec2 p) { return sd_ellipse(p, body + Vec2{-3.6f, -5.0f}, 2.2f, 1.3f); }, rgb(255, 170, 160, 0.55f));
    if (!s.back) {
        s.fill([=](Vec2 p) { return sd_ellipse(p, body + Vec2{0, 4.0f}, 4.6f, 3.8f); }, rgb(250, 140, 110, 0.9f));
        for (int i = 0; i < 2; ++i) {
            float side = i == 0 ? -1.0f : 1.0f;
            Vec2 eye = body + Vec2{side * 3.1f, -2.8f};
            s.outlined([=](Vec2 p) { return sd_ellipse(p, eye, 2.0f, 2.3f); },
                       shaded(rgb(255, 240, 120), rgb(255, 176, 30), eye.y - 2.3f, eye.y + 2.3f), IMP_INK, 0.4f);
            // The shift against side moves both pupils slightly towards the middle, so the imp
            // looks at what is in front of it.
            s.fill([=](Vec2 p) { return sd_ellipse(p, eye + Vec2{-side * 0.2f, 0.2f}, 0.5f, 1.7f); }, rgb(20, 4, 8));
            // Scowling brows.
            // The inner ends sit low: a frown.
            const Vec2 brow[4] = {{eye.x - side * 2.4f, eye.y - 1.6f}, {eye.x + side * 2.2f, eye.y - 3.6f},
                                  {eye.x + side * 2.2f, eye.y - 2.6f}, {eye.x - side * 2.2f, eye.y - 0.7f}};
            s.fill([=](Vec2 p) { return sd_polygon(p, brow, 4); }, IMP_INK);
        }
        // A toothy grin.
        Vec2 mouth = body + Vec2{0, 2.6f};
        // The second term keeps only the lower half of the ellipse, which gives the mouth a flat
        // top edge. The fangs hang from there and end 1.5 below, still inside the ellipse, which
        // is about 1.65 deep at that x.
        s.fill([=](Vec2 p) { return sd_intersect(sd_ellipse(p, mouth, 3.6f, 1.9f), mouth.y - 0.1f - p.y); },
               rgb(70, 8, 20));
        for (int i = 0; i < 2; ++i) {
            float side = i == 0 ? -1.0f : 1.0f;
            const Vec2 fang[3] = {{mouth.x + side * 1.0f, mouth.y}, {mouth.x + side * 2.6f, mouth.y},
                                  {mouth.x + side * 1.8f, mouth.y + 1.5f}};
            s.fill([=](Vec2 p) { return sd_polygon(p, fang, 3); }, rgb(255, 255, 240));
        }
    } else {
        // Spines down the back, then wings and tail over the body.
        for (int k = 0; k < 3; ++k) {
            Vec2 c = body + Vec2{0, -5.2f + k * 3.2f};
            const Vec2 spike[3] = {{c.x - 1.0f, c.y + 0.8f}, {c.x + 1.0f, c.y + 0.8f}, {c.x, c.y - 1.2f}};
            s.fill([=](Vec2 p) { return sd_polygon(p, spike, 3); }, IMP_DARK);
        }
        imp_wing(s, -1, flap, bob);
        imp_wing(s, 1, flap, bob);
        imp_tail(s, bob, sway);
    }
}

// ----- the slime (kind 1): a cyan jelly with a leaf sprout -----------------------------------------------

void slime_side(Side& s, Stride stride) {
    s.shadow(9.6f, 1.5f, 0.3f);
    // Standing it sits squat; striding it stretches up and leans to the lifted side.
    float sx = stride == Stride::STAND ? 1.0f : 0.9f;
    // Narrower by 0.9 and taller by 1.14 gives 1.026 times the standing area, so the jelly seems
    // to keep its volume while it stretches.
    float sy = stride == Stride::STAND ? 1.0f : 1.14f;
    float lean = stride == Stride::STAND ? 0.0f : (stride == Stride::LEFT ? -0.12f : 0.12f);
    // The back view shows the same pose from the other side, so the lean changes its screen
    // direction just as the lifted leg does in legs_for.
    if (s.back) lean = -lean;
    const float base = GROUND - 0.4f;
    auto warp = [=](Vec2 p) {
        // Undo the lean and the stretch, which both grow with the height above the base.
        float h = base - p.y;
        // For LEFT from the front, a point at x = 15.70, y = 18.45 has h = 19.15. The lean of
        // -0.12 * 19.15 = -2.30 is taken out, giving x = 18, and 19.15 / 1.14 = 16.8 gives y =
        // 20.8. At the base h is 0, so the foot never shifts.
        return Vec2{MID + (p.x - MID - lean * h) / sx, base - h / sy};
    };
    auto body_sdf = [=](Vec2 p) {
        Vec2 q = warp(p);
        float dome = sd_ellipse(q, Vec2{MID, 29.2f}, 10.8f, 8.8f);
        float foot = sd_round_box(q, Vec2{MID, 34.6f}, 11.2f, 2.9f, 2.8f);
        // Squeezing x by 0.9 makes horizontal distances in the unwarped space too large by 1 /
        // 0.9. Scaling by sx corrects that, so the 0.6 rim keeps its width at the sides in a
        // stride.
        return sd_smooth_union(dome, foot, 1.6f) * (sx < 1.0f ? sx : 1.0f);
    };
    // The exact inverse of warp. Sprout, bubbles, gloss and face take their positions from it, so
    // a change to one formula without the other would detach them from the body. Only positions
    // move; the parts keep their own size.
    auto top_of = [=](float dx, float dy) {
        // A point on the body given in unwarped coordinates, moved with the stretch and lean.
        float h = base - dy;
        return Vec2{MID + dx * sx + lean * h * sy, base - h * sy};
    };
    // Sprout on top.
    Vec2 stem0 = top_of(0.0f, 20.8f), stem1 = top_of(0.6f, 17.0f);
    // Painted before the jelly, which covers the foot of the stem: it starts at 20.8, a little
    // below the dome's top at 20.4.
    s.outlined([=](Vec2 p) { return sd_capsule(p, stem0, stem1, 0.55f, 0.45f); }, rgb(80, 160, 70), rgb(24, 70, 40), 0.4f);
    for (int i = 0; i < 2; ++i) {
        float side = i == 0 ? -1.0f : 1.0f;
        Vec2 leaf = stem1 + Vec2{side * 2.1f, -0.3f};
        float tilt = side * -0.45f;
        s.outlined([=](Vec2 p) { return sd_ellipse(rotate(p, leaf, tilt), leaf, 2.3f, 1.05f); },
                   shaded(rgb(150, 230, 100), rgb(70, 170, 70), leaf.y - 1.0f, leaf.y + 1.0f), rgb(24, 70, 40), 0.4f);
    }
    // The jelly: a dark rim, a translucent body, lighter towards the top.
    s.fill([=](Vec2 p) { return body_sdf(p) - 0.6f; }, rgb(18, 84, 130));
    // The gradient runs over the card's y, from light at 19 to dark at 38, and does not follow the
    // stretch. With an opacity of 0.92 some of the dark layer painted just before shows through
    // and deepens the colour.
    s.fill(body_sdf, [=](Vec2 p) {
        float t = clamp01((p.y - 19.0f) / 19.0f);
        Rgba c = mix(rgb(150, 236, 252), rgb(40, 150, 214), t);
        return with_alpha(c, 0.92f);
    });
    // Bubbles inside and a glossy highlight.
    const Vec2 bubbles[3] = {{-6.0f, 33.0f}, {6.5f, 30.5f}, {3.5f, 34.5f}};
    for (int i = 0; i < 3; ++i) {
        // Mirrored for the back view, since the same bubbles are seen from the other side. The
        // radii are 0.6, 0.9 and 1.2, drawn as thin rings.
        Vec2 c = top_of(bubbles[i].x * (s.back ? -1.0f : 1.0f), bubbles[i].y);
        float r = 0.6f + 0.3f * i;
        s.fill([=](Vec2 p) { return std::fabs(sd_circle(p, c, r)) - 0.15f; }, rgb(220, 250, 255, 0.7f));
    }
    Vec2 gloss = top_of(s.back ? 4.6f : -4.6f, 23.8f);
    s.fill([=](Vec2 p) { return sd_ellipse(rotate(p, gloss, s.back ? 0.5f : -0.5f), gloss, 2.4f, 1.2f); },
           rgb(255, 255, 255, 0.85f));
    s.fill([=](Vec2 p) { return sd_circle(p, gloss + Vec2{s.back ? -2.6f : 2.6f, -1.4f}, 0.55f); },
           rgb(255, 255, 255, 0.85f));
    if (!s.back) {
        for (int i = 0; i < 2; ++i) {
            float side = i == 0 ? -1.0f : 1.0f;
            Vec2 eye = top_of(side * 3.6f, 29.0f);
            s.outlined([=](Vec2 p) { return sd_ellipse(p, eye, 2.2f, 2.6f); }, rgb(255, 255, 255), rgb(18, 84, 130), 0.35f);
            s.fill([=](Vec2 p) { return sd_circle(p, eye + Vec2{side * 0.3f, 0.5f}, 1.35f); }, rgb(20, 30, 50));
            s.fill([=](Vec2 p) { return sd_circle(p, eye + Vec2{side * 0.3f - 0.5f, -0.2f}, 0.5f); }, rgb(255, 255, 255));
            s.fill([=](Vec2 p) { return sd_ellipse(p, top_of(side * 6.6f, 32.0f), 1.3f, 0.7f); }, rgb(255, 140, 170, 0.6f));
        }
        Vec2 mouth = top_of(0.0f, 32.6f);
        s.fill([=](Vec2 p) { return sd_ellipse(p, mouth, 1.5f, 1.0f); }, rgb(30, 50, 90));
        s.fill([=](Vec2 p) { return sd_ellipse(p, mouth + Vec2{0, 0.5f}, 0.8f, 0.4f); }, rgb(240, 110, 130));
    }
}

// ----- the ghost (kind 2): a pale violet spirit, floating ------------------------------------------------

void ghost_side(Side& s, Stride stride) {
    // Floating: the shadow stays small and faint, the body bobs and its hem ripples from pose to pose.
    s.shadow(6.0f, 1.1f, 0.24f);
    // Added to head, hem and arms but not to the shadow, so the gap between ghost and ground
    // widens when it rises.
    float rise = stride == Stride::STAND ? 0.0f : (stride == Stride::LEFT ? -1.0f : -0.5f);
    // The three phases are about a third of a full turn apart, so the hem's wave looks evenly
    // different in each pose.
    float phase = stride == Stride::STAND ? 0.0f : (stride == Stride::LEFT ? 2.1f : 4.2f);
    float lean = stride == Stride::STAND ? 0.0f : (stride == Stride::LEFT ? -0.06f : 0.06f);
    if (s.back) lean = -lean;
    const float hem = 33.0f + rise;
    const Vec2 head{MID, 14.6f + rise};
    auto body_sdf = [=](Vec2 p) {
        // Undoes the lean, which is 0 at the hem and grows upwards. For LEFT from the front the
        // head's centre is 18.4 above the hem and appears 0.06 * 18.4 = 1.1 further left.
        Vec2 q{p.x - lean * (hem - p.y), p.y};
        float top = sd_circle(q, head, 8.2f);
        // Starts at the head's radius at the height of its centre, so circle and skirt join
        // without a step, and widens to about 10 at the hem.
        float half_width = 8.2f + (q.y - head.y) * 0.1f;
        float wave = hem + 1.4f * det_sin((q.x - MID) * 1.1f + phase);
        // Three limits meet here: between the sides, below the head's centre and above the wave.
        // Without the middle one the straight sides would continue upwards past the round head.
        float skirt = sd_intersect(sd_intersect(std::fabs(q.x - MID) - half_width, head.y - q.y), q.y - wave);
        return sd_union(top, skirt);
    };
    // A soft violet glow around the body.
    s.fill([=](Vec2 p) { return body_sdf(p) - 2.2f; }, [=](Vec2 p) {
        // Opacity is 0.45 at the body's edge and fades to 0 at 2.2 outside, just where the shape
        // ends. The violet rim painted next covers the first 0.6 of it.
        float d = body_sdf(p);
        return rgb(150, 90, 240, 0.45f * clamp01(1.0f - d / 2.2f));
    });
    s.fill([=](Vec2 p) { return body_sdf(p) - 0.6f; }, rgb(112, 60, 196));
    s.fill(body_sdf, [=](Vec2 p) {
        // The two 8.0 terms put the start near the top of the head, and t reaches 1 at the hem.
        // Opacity falls with it from 0.9 to 0.65, so more of the violet underneath shows towards
        // the bottom.
        float t = clamp01((p.y - head.y + 8.0f) / (hem - head.y + 8.0f));
        return with_alpha(mix(rgb(248, 246, 255), rgb(186, 160, 244), t), 0.9f - 0.25f * t);
    });
    // Little arms, held out in front (or at the sides from behind).
    for (int i = 0; i < 2; ++i) {
        float side = i == 0 ? -1.0f : 1.0f;
        // True when the pose and the arm are on the same side: LEFT raises the screen-left arm,
        // the other stride the right one. STAND would count as the other stride here, so the next
        // line replaces the result.
        float up = (stride == Stride::LEFT) == (side < 0) ? 1.2f : 0.0f;
        if (stride == Stride::STAND) up = 0.5f;
        Vec2 a{MID + side * 7.0f, 21.6f + rise}, b{MID + side * 10.2f, 19.8f + rise - up};
        // The rim is made by hand from two capsules whose radii differ by 0.35, the wider dark one
        // first.
        s.fill([=](Vec2 p) { return sd_capsule(p, a, b, 1.7f, 1.3f); }, rgb(120, 70, 200));
        s.fill([=](Vec2 p) { return sd_capsule(p, a, b, 1.35f, 0.95f); }, rgb(232, 226, 255));
    }
    s.fill([=](Vec2 p) { return sd_ellipse(p, head + Vec2{s.back ? 3.2f : -3.2f, -3.8f}, 2.4f, 1.4f); },
           rgb(255, 255, 255, 0.8f));
    if (!s.back) {
        for (int i = 0; i < 2; ++i) {
            float side = i == 0 ? -1.0f : 1.0f;
            Vec2 eye = head + Vec2{side * 3.0f, 0.6f};
            s.fill([=](Vec2 p) { return sd_ellipse(p, eye, 1.35f, 2.1f); }, rgb(36, 20, 70));
            s.fill([=](Vec2 p) { return sd_circle(p, eye + Vec2{0.35f, -0.8f}, 0.45f); }, rgb(255, 255, 255));
            s.fill([=](Vec2 p) { return sd_ellipse(p, head + Vec2{side * 5.2f, 3.4f}, 1.2f, 0.6f); },
                   rgb(255, 140, 200, 0.5f));
        }
        Vec2 mouth = head + Vec2{0, 5.4f};
        s.fill([=](Vec2 p) { return sd_ellipse(p, mouth, 1.7f, 2.2f); }, rgb(60, 24, 100));
        s.fill([=](Vec2 p) { return sd_ellipse(p, mouth + Vec2{0, 0.9f}, 1.0f, 0.9f); }, rgb(150, 70, 170));
    } else {
        // A wisp on top of the head, and the fold down the back.
        s.fill([=](Vec2 p) { return sd_capsule(p, head + Vec2{0, -7.4f}, head + Vec2{1.8f, -10.4f}, 1.3f, 0.2f); },
               rgb(236, 230, 255, 0.9f));
        s.fill([=](Vec2 p) { return sd_capsule(p, head + Vec2{0, 2.0f}, Vec2{MID + lean * 2.0f, hem - 1.5f}, 0.35f, 0.8f); },
               rgb(170, 140, 230, 0.5f));
    }
}

// Runs the same painter twice on one canvas, and Side::back is all that tells the two views apart.
// A painter must draw through its Side, since that holds the offset and clip for its half.
Canvas paint_character(const std::function<void(Side&, Stride)>& side_painter, Stride stride, bool opaque) {
    Canvas canvas(CHARACTER_WIDTH, CHARACTER_HEIGHT);
    Side front(canvas, false), back(canvas, true);
    side_painter(front, stride);
    side_painter(back, stride);
    // Comes after both views are painted, because only then is it settled which pixels stay
    // transparent. The player's card covers its whole picture and does not need it.
    if (!opaque) canvas.bleed_into_transparent();
    return canvas;
}

}  // namespace

Canvas paint_player(Stride stride) { return paint_character(player_side, stride, true); }

Canvas paint_creature(CreatureKind kind, Stride stride) {
    switch (kind) {
    case CreatureKind::IMP: return paint_character(imp_side, stride, false);
    case CreatureKind::SLIME: return paint_character(slime_side, stride, false);
    // Leaves the switch for the return below, so every path returns a picture and a value outside
    // the three named kinds is painted as a ghost too.
    case CreatureKind::GHOST: break;
    }
    return paint_character(ghost_side, stride, false);
}

}  // namespace qv::assets
