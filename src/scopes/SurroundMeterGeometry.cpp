/*
 * Answers questions about a channel order by reading its string: the words are split on each
 * lookup, and a label's place among them is its level index. The wedge and spoke functions choose
 * their layout by asking whether "Rc" or "Rr" is present.
 */
#include "scopes/SurroundMeterGeometry.h"

#include <algorithm>

namespace SurroundMeterGeometry {

namespace {
struct Direction {
    const char* label;
    int angle;
};
// Drawing order after C, with and without the "Rc" layout.
constexpr Direction kWithoutRc[] = {{"L", 116}, {"Ls", 180}, {"Lr", 232}, {"Rr", 308}, {"Rs", 0}, {"R", 64}};
// With Rc, Ls and Rs take 232 and 308, the angles Lr and Rr have in the other table.
constexpr Direction kWithRc[] = {{"L", 136}, {"Ls", 232}, {"Lc", 116}, {"Rs", 308}, {"Rc", 64}, {"R", 44}};

QStringList wordsOf(int order)
{
    const QStringList& orders = channelOrders();
    // An index outside the list yields no words, so every label then looks up as -1.
    if (order < 0 || order >= orders.size())
        return {};
    return orders[order].split(QLatin1Char(' '), Qt::SkipEmptyParts);
}
} // namespace

const QStringList& channelOrders()
{
    static const QStringList orders{
        "L R C Ls Rs",           "L R Ls Rs C",           "L C R Ls Rs",           "C L R Ls Rs",
        "L R C LFE Ls Rs",       "L R Ls Rs C LFE",       "L C R Ls Rs LFE",       "C L R Ls Rs LFE",
        "L R C LFE Ls Rs Lc Rc", "C Lc Rc L R Ls Rs LFE", "L R C LFE Ls Rs Lr Rr",
    };
    return orders;
}

int channelMappingForLabel(int order, const QString& label)
{
    return int(wordsOf(order).indexOf(label));
}

bool orderHasLFE(int order)
{
    return channelMappingForLabel(order, QStringLiteral("LFE")) >= 0;
}

std::vector<Wedge> wedges(int order, int levelCount)
{
    std::vector<Wedge> out;
    auto add = [&](const char* label, int angle) {
        const int k = channelMappingForLabel(order, QLatin1String(label));
        // With 4 levels, "L R C LFE Ls Rs" keeps C, L and R but drops Ls (4) and Rs (5).
        if (k >= 0 && k < levelCount)
            out.push_back({QLatin1String(label), angle, k});
    };
    add("C", 90);
    const bool rc = channelMappingForLabel(order, QStringLiteral("Rc")) >= 0;
    if (rc)
        for (const Direction& d : kWithRc)
            add(d.label, d.angle);
    else
        for (const Direction& d : kWithoutRc)
            add(d.label, d.angle);
    return out;
}

std::vector<int> labelSpokes(int order)
{
    std::vector<int> spokes = channelMappingForLabel(order, QStringLiteral("Rc")) >= 0 ? std::vector<int>{0, 180}
                                                                                       : std::vector<int>{32, 148};
    if (channelMappingForLabel(order, QStringLiteral("Rr")) >= 0) {
        spokes.push_back(206);
        spokes.push_back(334);
    }
    return spokes;
}

QRectF surroundCircleInBounds(const QRectF& bounds, double e)
{
    const double w = bounds.width(), h = bounds.height();
    // For 200 by 200 bounds the side is 170 at e = 0 and min(200, 132) - 30 = 102 at e = 1, with x
    // going from 15 to 19.
    const double d = (e > 0 ? std::min(h, w - 68 * e) : std::min(h, w)) - 30;
    return {bounds.x() + w / 2 - 30 * e - d / 2, bounds.y() + h / 2 - d / 2, d, d};
}

} // namespace SurroundMeterGeometry
