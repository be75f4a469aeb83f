/*
 * Counts pixels in a cube of 64 levels per channel and cuts the occupied part into boxes, one per
 * palette entry. quantize shrinks a first box around the used cells, then keeps splitting the top
 * of a max-heap ordered by squared error until the requested number is reached or no box spans
 * more than one cell. The stored totals of a box must match the cells inside its bounds, because
 * split costs and the second half's totals are found by subtraction. Boxes live in one fixed array
 * and the heap holds pointers into it.
 */
#include "graphics/frames/CColorQuantizer.h"

#include "graphics/frames/CFrame.h"

#include <cstdlib>
#include <cstring>
#include <new>

// Sums and errors are kept in 64 bits: the 32-bit sums of the classic
// algorithm overflow on pictures of a few hundred thousand pixels, after which
// every split looked equally bad.

namespace
{
struct Box
{
    double key;                 // the box's squared error; orders the heap
    uint64_t count;             // pixels in the box
    uint64_t squares;           // sum of x^2 + y^2 + z^2 over its pixels
    uint64_t sx, sy, sz;        // coordinate sums
    int x0, y0, z0, x1, y1, z1; // inclusive cell bounds (x blue, y green, z red)
};

struct Totals
{
    uint64_t count = 0, squares = 0, sx = 0, sy = 0, sz = 0;

    static Totals Of(Box const& b) { return Totals{b.count, b.squares, b.sx, b.sy, b.sz}; }
    // What is left of these totals without part (a sub-box of theirs).
    Totals Without(Totals const& part) const
    {
        // The subtraction is unsigned, so part must be contained in these totals or the fields
        // wrap around.
        return Totals{count - part.count, squares - part.squares, sx - part.sx, sy - part.sy, sz - part.sz};
    }
};

// Borrows the histogram and the two work arrays; quantize allocates and frees the arrays.
struct Quantizer
{
    uint32_t const* hist;
    Box* boxes;
    Box** heap; // 1-based
    int heapSize;

    // The index must match the cell layout that AddPixel counts into, blue being the most
    // significant.
    uint32_t Cell(int x, int y, int z) const { return hist[x * 4096 + y * 64 + z]; }

    Totals Sum(int x0, int y0, int z0, int x1, int y1, int z1) const
    {
        Totals t;
        for (int x = x0; x <= x1; ++x)
            for (int y = y0; y <= y1; ++y)
                for (int z = z0; z <= z1; ++z)
                {
                    uint64_t const c = Cell(x, y, z);
                    if (c == 0)
                        continue;
                    t.count += c;
                    t.squares += c * uint64_t(x * x + y * y + z * z);
                    t.sx += c * x;
                    t.sy += c * y;
                    t.sz += c * z;
                }
        return t;
    }

    // Scans the slice of b at position p on the given axis; the other two axes keep the bounds of
    // b.
    bool PlaneHasCell(int axis, int p, Box const& b) const
    {
        int lo[3] = {b.x0, b.y0, b.z0}, hi[3] = {b.x1, b.y1, b.z1};
        lo[axis] = hi[axis] = p;
        for (int x = lo[0]; x <= hi[0]; ++x)
            for (int y = lo[1]; y <= hi[1]; ++y)
                for (int z = lo[2]; z <= hi[2]; ++z)
                    if (Cell(x, y, z))
                        return true;
        return false;
    }

    // Tightest bounds that still hold every non-zero cell; false when none.
    bool Shrink(Box& b) const
    {
        // The pointers lead into b itself, so each bound moved here also narrows the slices tested
        // afterwards.
        int* lo[3] = {&b.x0, &b.y0, &b.z0};
        int* hi[3] = {&b.x1, &b.y1, &b.z1};
        for (int a = 0; a < 3; ++a)
        {
            while (*lo[a] <= *hi[a] && !PlaneHasCell(a, *lo[a], b))
                ++*lo[a];
            if (*lo[a] > *hi[a])
                return false;
        }
        // The lower plane is known to hold a cell by now, so the upper bound can stop there
        // without a test.
        for (int a = 0; a < 3; ++a)
            while (*hi[a] > *lo[a] && !PlaneHasCell(a, *hi[a], b))
                --*hi[a];
        return true;
    }

    // Squared distance of the pixels from their mean, computed from sums alone: squares minus the
    // squared sum divided by the count. One pixel at x = 10 and one at x = 20, with y and z zero,
    // give 500 - 900 / 2 = 50. Rounding can push a result near zero below it, hence the clamp.
    static double Error(Totals const& t)
    {
        if (t.count == 0)
            return 0;
        double const sx = double(t.sx), sy = double(t.sy), sz = double(t.sz);
        double const e = double(t.squares) - (sx * sx + sy * sy + sz * sz) / double(t.count);
        return e > 0 ? e : 0;
    }

    static void SetTotals(Box& b, Totals const& t)
    {
        b.count = t.count;
        b.squares = t.squares;
        b.sx = t.sx;
        b.sy = t.sy;
        b.sz = t.sz;
    }

    // Zero means the box is a single cell and can't be split, so such boxes are kept off the heap.
    static int Size(Box const& b) { return (b.x1 - b.x0) + (b.y1 - b.y0) + (b.z1 - b.z0); }

    // Restores the order after heap[1] was replaced or its key fell. Larger children move up into
    // the gap, and the box is written once at its final place. Needs at least one entry.
    void DownHeap()
    {
        Box* const top = heap[1];
        double const k = top->key;
        int i = 1;
        for (;;)
        {
            int child = 2 * i;
            if (child > heapSize)
                break;
            if (child + 1 <= heapSize && heap[child + 1]->key > heap[child]->key)
                ++child;
            if (k >= heap[child]->key)
                break;
            heap[i] = heap[child];
            i = child;
        }
        heap[i] = top;
    }

    // Restores the order after an entry was appended at i, moving smaller parents down.
    void UpHeap(int i)
    {
        Box* const b = heap[i];
        while (i > 1 && b->key > heap[i / 2]->key)
        {
            heap[i] = heap[i / 2];
            i /= 2;
        }
        heap[i] = b;
    }

    // Best split of a along one axis: plane and cost; false when the axis has
    // no plane.
    bool BestPlane(Box const& a, int axis, int* plane, double* cost) const
    {
        int const lo = axis == 0 ? a.x0 : axis == 1 ? a.y0 : a.z0;
        int const hi = axis == 0 ? a.x1 : axis == 1 ? a.y1 : a.z1;
        Totals lower;
        bool found = false;
        // Plane p belongs to the lower half, so p stops before hi to leave the upper half at least
        // one plane. Bounds 3 to 5 offer the cuts 3|4-5 and 3-4|5.
        for (int p = lo; p < hi; ++p)
        {
            Totals slab = axis == 0   ? Sum(p, a.y0, a.z0, p, a.y1, a.z1)
                          : axis == 1 ? Sum(a.x0, p, a.z0, a.x1, p, a.z1)
                                      : Sum(a.x0, a.y0, p, a.x1, a.y1, p);
            // The lower half grows by one slab per step, so each cell of the box is summed once
            // per axis.
            lower.count += slab.count;
            lower.squares += slab.squares;
            lower.sx += slab.sx;
            lower.sy += slab.sy;
            lower.sz += slab.sz;
            Totals const upper = Totals::Of(a).Without(lower);
            double const c = Error(lower) + Error(upper);
            // On equal cost the lowest plane is kept.
            if (!found || c < *cost)
            {
                found = true;
                *cost = c;
                *plane = p;
            }
        }
        return found;
    }
};
} // namespace

CColorHistogram::CColorHistogram() : m_Counts(new uint32_t[CELLS]()) {}

CColorHistogram::~CColorHistogram()
{
    delete[] m_Counts;
}

void CColorHistogram::Add(CFrameInterface* frame)
{
    if (frame == nullptr || frame->GetBitDepth() != 24 || (frame->GetFlags() & FRAME_RLE_MASK) ||
        frame->GetBuffer() == nullptr || frame->GetYTable() == nullptr)
        return;
    uint32_t const* rows = frame->GetYTable();
    for (unsigned y = 0; y < frame->GetHeight(); ++y)
    {
        // Row table entries count pixels, hence the factor of 3 to reach bytes.
        unsigned char const* p = frame->GetBuffer() + 3 * size_t(rows[y]);
        for (unsigned x = 0; x < frame->GetWidth(); ++x, p += 3)
            AddPixel(p[0], p[1], p[2]);
    }
}

// The palette must have room for 3 * colours bytes. The histogram is only read. Fewer entries than
// asked for are made when fewer cells are occupied.
int quantize(uint32_t* histogram, int colours, unsigned char* palette, int* made)
{
    if (made)
        *made = 0;
    if (colours <= 0)
        return 0;
    Quantizer q;
    q.hist = histogram;
    q.boxes = new (std::nothrow) Box[colours];
    // One extra slot because the heap starts at index 1; it never holds more entries than there
    // are boxes.
    q.heap = new (std::nothrow) Box*[colours + 1];
    if (q.boxes == nullptr || q.heap == nullptr)
    {
        // Either allocation may have succeeded alone; delete[] on null does nothing.
        delete[] q.boxes;
        delete[] q.heap;
        return 1;
    }
    q.heapSize = 0;

    Box& first = q.boxes[0];
    first.x0 = first.y0 = first.z0 = 0;
    first.x1 = first.y1 = first.z1 = 63;
    int numBoxes = 0;
    if (q.Shrink(first))
    {
        Quantizer::SetTotals(first, q.Sum(first.x0, first.y0, first.z0, first.x1, first.y1, first.z1));
        // Any value serves here: this box is alone in the heap, and its first split gives it a
        // real key.
        first.key = 1;
        numBoxes = 1;
        if (Quantizer::Size(first) != 0)
            q.heap[++q.heapSize] = &first;
    }

    while (numBoxes < colours && q.heapSize > 0)
    {
        Box& a = *q.heap[1];
        // The reference a stays valid because the array never moves. The lower half reuses the
        // slot of a and the upper half takes the next free one.
        Box& b = q.boxes[numBoxes++];

        int bestAxis = -1, bestPlane = 0;
        double bestCost = 0;
        for (int axis = 0; axis < 3; ++axis)
        {
            int plane;
            double cost;
            if (q.BestPlane(a, axis, &plane, &cost) && (bestAxis < 0 || cost < bestCost))
            {
                bestAxis = axis;
                bestPlane = plane;
                bestCost = cost;
            }
        }

        // Copies all bounds first, so below just the split axis has to change in each half.
        b = a;
        if (bestAxis == 0)
        {
            a.x1 = bestPlane;
            b.x0 = bestPlane + 1;
        }
        else if (bestAxis == 1)
        {
            a.y1 = bestPlane;
            b.y0 = bestPlane + 1;
        }
        else
        {
            a.z1 = bestPlane;
            b.z0 = bestPlane + 1;
        }
        // Both halves hold pixels, since a shrunk box has an occupied cell on its first and last
        // plane of every axis. Shrinking keeps that true for later splits.
        q.Shrink(a);
        q.Shrink(b);

        // Shrink changes bounds only, so a still carries the totals of the whole box here. They
        // must be saved before SetTotals overwrites them.
        Totals const old = Totals::Of(a);
        Totals const lower = q.Sum(a.x0, a.y0, a.z0, a.x1, a.y1, a.z1);
        Quantizer::SetTotals(a, lower);
        a.key = Quantizer::Error(lower);
        Totals const upper = old.Without(lower);
        Quantizer::SetTotals(b, upper);
        b.key = Quantizer::Error(upper);

        bool const aSplits = Quantizer::Size(a) != 0;
        bool const bSplits = Quantizer::Size(b) != 0;
        if (!aSplits && bSplits)
        {
            // The lower half is finished, so the upper half takes its place at the top.
            q.heap[1] = &b;
            q.DownHeap();
        }
        else if (!aSplits && !bSplits)
        {
            q.heap[1] = q.heap[q.heapSize--];
            if (q.heapSize > 0)
                q.DownHeap();
        }
        else if (aSplits && !bSplits)
        {
            q.DownHeap();
        }
        else
        {
            // The top must be sifted down before the append, because UpHeap relies on the rest of
            // the heap being in order.
            q.DownHeap();
            q.heap[++q.heapSize] = &b;
            q.UpHeap(q.heapSize);
        }
    }

    for (int i = 0; i < numBoxes; ++i)
    {
        Box const& b = q.boxes[i];
        uint64_t const c = b.count;
        // Mean cell coordinate times 4, rounded to nearest by adding half the count, which brings
        // 6 bits back to the 8-bit scale. A count of 3 with sum 10 gives (1 + 40) / 3 = 13. The
        // largest result is 63 * 4 = 252. The count is never zero, as every box holds at least one
        // pixel.
        palette[3 * i + 0] = (unsigned char)((c / 2 + b.sx * 4) / c);
        palette[3 * i + 1] = (unsigned char)((c / 2 + b.sy * 4) / c);
        palette[3 * i + 2] = (unsigned char)((c / 2 + b.sz * 4) / c);
    }
    if (made)
        *made = numBoxes;
    delete[] q.boxes;
    delete[] q.heap;
    return 0;
}
