// What the game's drawing expects of each generated picture: the terrain tiles without seams, the sky wraps
// around and its caps match, the player's card is opaque, creatures stand cut out on the card's bottom edge,
// the kinds differ in colour, and front and back views and the walk frames really differ.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "assets/game_assets.h"
#include "assets/pictures.h"

using namespace qv::assets;

namespace {

struct Pixels {
    Image image;
    explicit Pixels(const Canvas& c) {
        image.width = c.width();
        image.height = c.height();
        image.bgra = c.to_bgra();
    }
    int at(int x, int y, int channel) const { return image.bgra[(size_t(y) * image.width + x) * 4 + channel]; }
    int alpha(int x, int y) const { return at(x, y, 3); }
    // Mean absolute difference of colour between columns x0 and x1 (or rows, with columns false).
    double line_difference(int a, int b, bool columns) const {
        int n = columns ? image.height : image.width;
        double sum = 0;
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < 3; ++c)
                sum += std::abs(columns ? at(a, i, c) - at(b, i, c) : at(i, a, c) - at(i, b, c));
        return sum / (n * 3);
    }
    // The same between neighbouring lines inside the picture, averaged: what "no seam" is measured against.
    double typical_neighbour_difference(bool columns) const {
        int n = columns ? image.width : image.height;
        double sum = 0;
        for (int i = 0; i + 1 < n; ++i) sum += line_difference(i, i + 1, columns);
        return sum / (n - 1);
    }
};

constexpr int HALF = CHARACTER_WIDTH / 2;
const Stride STRIDES[] = {Stride::STAND, Stride::LEFT, Stride::RIGHT};
const CreatureKind KINDS[] = {CreatureKind::IMP, CreatureKind::SLIME, CreatureKind::GHOST};

// Mean colour of the clearly opaque pixels of a character picture.
void mean_colour(const Pixels& p, double out[3]) {
    double sum[3] = {0, 0, 0};
    long n = 0;
    for (int y = 0; y < p.image.height; ++y)
        for (int x = 0; x < p.image.width; ++x) {
            if (p.alpha(x, y) < 200) continue;
            for (int c = 0; c < 3; ++c) sum[c] += p.at(x, y, c);
            ++n;
        }
    for (int c = 0; c < 3; ++c) out[c] = n ? sum[c] / n : 0;
}

// Share of pixels whose colour or alpha differs noticeably between two pictures of one size (x in [x0, x1)).
double changed_share(const Pixels& a, const Pixels& b, int x0, int x1, int bx0) {
    long changed = 0, n = 0;
    for (int y = 0; y < a.image.height; ++y)
        for (int x = x0; x < x1; ++x, ++n) {
            int d = 0;
            for (int c = 0; c < 4; ++c) d += std::abs(a.at(x, y, c) - b.at(bx0 + x - x0, y, c));
            if (d > 48) ++changed;
        }
    return double(changed) / n;
}

}  // namespace

TEST(AssetsPictures, TerrainRepeatsWithoutSeams) {
    Pixels t(paint_terrain());
    for (bool columns : {true, false}) {
        int last = (columns ? t.image.width : t.image.height) - 1;
        // The edge pair is as alike as any neighbouring pair inside (a seam would be several times worse).
        EXPECT_LT(t.line_difference(last, 0, columns), 1.5 * t.typical_neighbour_difference(columns)) << columns;
    }
    // Light enough to survive the grey shade (level ground multiplies by 201/255).
    double sum = 0;
    for (int y = 0; y < t.image.height; ++y)
        for (int x = 0; x < t.image.width; ++x) sum += t.at(x, y, 1);
    EXPECT_GT(sum / (t.image.width * t.image.height), 150.0);
}

TEST(AssetsPictures, SkyWrapsAroundAndItsCapsMatchTheTop) {
    Pixels s(paint_sky());
    EXPECT_LT(s.line_difference(s.image.width - 1, 0, true), 1.5 * s.typical_neighbour_difference(true));
    // The top row is one colour (the cap above joins it), and the last row comes back to it, because both
    // caps sample where the picture's top and bottom rows meet.
    int last = s.image.height - 1;
    for (int x = 0; x < s.image.width; ++x)
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(s.at(x, 0, c), s.at(0, 0, c), 2) << x;
            EXPECT_NEAR(s.at(x, last, c), s.at(x, 0, c), 6) << x;
        }
    // Blue overhead, paler at eye level (the middle row).
    int mid = s.image.height / 2;
    EXPECT_GT(s.at(0, 0, 0), s.at(0, 0, 2));  // byte 0 is blue
    EXPECT_GT(s.at(0, mid, 2), s.at(0, 0, 2) + 60);
}

TEST(AssetsPictures, PlayerCardIsOpaqueEverywhere) {
    for (Stride stride : STRIDES) {
        Pixels p(paint_player(stride));
        for (int y = 0; y < p.image.height; ++y)
            for (int x = 0; x < p.image.width; ++x) ASSERT_EQ(p.alpha(x, y), 255) << x << "," << y;
    }
}

TEST(AssetsPictures, CreaturesAreCutOutAndStandOnTheBottomEdge) {
    for (CreatureKind kind : KINDS)
        for (Stride stride : STRIDES) {
            SCOPED_TRACE(int(kind));
            Pixels p(paint_creature(kind, stride));
            for (int half = 0; half < 2; ++half) {
                int x0 = half * HALF, x1 = x0 + HALF - 1, y1 = p.image.height - 1;
                EXPECT_EQ(p.alpha(x0, 0), 0);
                EXPECT_EQ(p.alpha(x1, 0), 0);
                EXPECT_EQ(p.alpha(x0, y1), 0);
                EXPECT_EQ(p.alpha(x1, y1), 0);
                long opaque = 0;
                int lowest = -1;
                for (int y = 0; y < p.image.height; ++y)
                    for (int x = x0; x <= x1; ++x) {
                        if (p.alpha(x, y) >= 200) ++opaque;
                        if (p.alpha(x, y) > 25) lowest = y;
                    }
                EXPECT_GT(opaque, HALF * p.image.height / 6);  // a figure, not a speck
                EXPECT_GE(lowest, p.image.height * 9 / 10);     // feet or shadow on the ground line
            }
        }
}

TEST(AssetsPictures, KindsAndPlayerDifferInColour) {
    double colours[4][3];
    mean_colour(Pixels(paint_player(Stride::STAND)), colours[3]);
    for (int k = 0; k < 3; ++k) mean_colour(Pixels(paint_creature(KINDS[k], Stride::STAND)), colours[k]);
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b) {
            double d = 0;
            for (int c = 0; c < 3; ++c) d += (colours[a][c] - colours[b][c]) * (colours[a][c] - colours[b][c]);
            EXPECT_GT(std::sqrt(d), 50.0) << a << " and " << b;
        }
}

TEST(AssetsPictures, FrontAndBackViewsAndWalkFramesDiffer) {
    auto check = [](const Pixels& stand, const Pixels& left, const Pixels& right) {
        EXPECT_GT(changed_share(stand, stand, 0, HALF, HALF), 0.03);  // front half against back half
        for (int half = 0; half < 2; ++half) {
            int x0 = half * HALF;
            EXPECT_GT(changed_share(stand, left, x0, x0 + HALF, x0), 0.01);
            EXPECT_GT(changed_share(stand, right, x0, x0 + HALF, x0), 0.01);
            EXPECT_GT(changed_share(left, right, x0, x0 + HALF, x0), 0.01);
        }
    };
    check(Pixels(paint_player(Stride::STAND)), Pixels(paint_player(Stride::LEFT)), Pixels(paint_player(Stride::RIGHT)));
    for (CreatureKind kind : KINDS) {
        SCOPED_TRACE(int(kind));
        check(Pixels(paint_creature(kind, Stride::STAND)), Pixels(paint_creature(kind, Stride::LEFT)),
              Pixels(paint_creature(kind, Stride::RIGHT)));
    }
}
