/*
 * Implements a grid path finder whose cells carry a clearance, a near link, a vmap value and a
 * flag. Searches are A*: PathOpenList is a binary heap ordered by key and then by insertion order,
 * and PathClosedSet is a bucket hash with an overflow vector that records each cell's state (open,
 * or closed at a position in m_visited). FindStaticPath honours clearance only, while
 * FindDynamicPath also avoids flagged cells and retries in reverse after flagging the region it
 * explored. ComputePreMap derives the clearances and near links that FollowNearChain walks, and
 * RefuseBadNearLinks cuts any link that leaves the grid or closes a cycle. Resize must run before
 * any other call, because every query indexes m_cells by width and height.
 */
#include "game/path/path_grid.h"

#include "core/cp1251.h"
#include "core/log.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The eight neighbours of a cell in the order every expansion visits them,
// with the step costs.
struct Step {
    // The offset to a neighbour and the cost of stepping there: 10 for an edge step, 14 for a
    // diagonal one (roughly 10 times the square root of two).
    int dx, dy, cost;
};
// The heap breaks equal keys by insertion order, so this order decides which of several equal-cost
// routes a search settles on.
constexpr Step kNeighbours[8] = {
    {-1, 1, 14}, {0, 1, 10}, {1, 1, 14}, {-1, 0, 10}, {1, 0, 10}, {-1, -1, 14}, {0, -1, 10}, {1, -1, 14},
};

// The neighbour order of the clearance passes.
constexpr int kPreMapDx[8] = {-1, 1, 0, 0, -1, 1, 1, -1};
// Edge neighbours come first and diagonals last; ComputePreMap keeps the first neighbour with the
// highest clearance, so on a tie it links along an edge.
constexpr int kPreMapDy[8] = {0, 0, 1, -1, 1, 1, -1, -1};

// Both the floor of a blocked cell's value in the max sweep and the border's value during it.
// Because the border minus 1 is still below the floor, the border never raises an inner cell.
constexpr int32_t kBlockedClearance = -10000;
// Acts as infinity in the min sweep. Since width*height is at most kMaxCells, the shorter side is
// at most 2048, so no cell lies more than 1024 steps from the border and every walkable value
// settles far below this.
constexpr int32_t kOpenClearance = 10000;
// A step budget for the ring walk: rings 1 to 9 take 360 steps, so ring 10 is cut off after 40.
constexpr int kFreeCellWalk = 400;
// A step budget for the shelter walk: rings 4 to 15 take 912 steps, so ring 16 is cut off after
// 88.
constexpr int kShelterWalk = 1000;

// Grids larger than this are refused (their arrays would not fit sensibly).
constexpr int64_t kMaxCells = int64_t(1) << 22;

} // namespace

// NaN and anything outside the int32 range fail the comparison and give INT32_MIN, which callers
// treat as "no cell". Other values truncate toward zero, so -0.7 gives 0 and 2.9 gives 2.
int32_t PathTrunc(float value)
{
    if (!(value > -2147483648.0f && value < 2147483648.0f))
        return INT32_MIN;
    return int32_t(value);
}

// ---- open list --------------------------------------------------------------------------

namespace {
// Orders the heap so that its front is the entry with the lowest key, the
// earliest arrival among equal keys.
struct Later {
    template <class E>
    bool operator()(const E& a, const E& b) const
    {
        // The std heap functions keep the "largest" element under the comparator at the front.
        // Since "greater" is used, the front is the smallest key, and among equal keys the
        // smallest seq, which is first in, first out.
        return a.key != b.key ? a.key > b.key : a.seq > b.seq;
    }
};
} // namespace

// Resetting seq makes each search number its entries from 0, so the tie order depends only on that
// search.
void PathOpenList::Clear()
{
    m_heap.clear();
    m_seq = 0;
}

void PathOpenList::Insert(int32_t cell, int32_t key)
{
    // An entry's key is fixed when it is inserted; a later change to that cell's f does not
    // reorder the entry.
    m_heap.push_back({key, m_seq++, cell});
    std::push_heap(m_heap.begin(), m_heap.end(), Later{});
}

// The caller must check Empty() first. pop_heap moves the front entry to the back, where it is
// read and dropped.
int32_t PathOpenList::PopFront()
{
    std::pop_heap(m_heap.begin(), m_heap.end(), Later{});
    const int32_t cell = m_heap.back().cell;
    m_heap.pop_back();
    return cell;
}

// ---- closed set ---------------------------------------------------------------------------

PathClosedSet::PathClosedSet() : m_buckets(new Bucket[kBuckets])
{
    // The counts are zeroed only here; after this, Clear resets just the buckets listed in m_used.
    for (int i = 0; i < kBuckets; ++i)
        m_buckets[i].count = 0;
    // m_used gains an index whenever a bucket goes from empty to holding one record.
    m_used.reserve(kBuckets);
}

// Costs time in proportion to the buckets touched since the last Clear, not to kBuckets.
void PathClosedSet::Clear()
{
    // Only the counts say what a bucket holds; records past the count are
    // never read.
    for (int32_t b : m_used)
        m_buckets[b].count = 0;
    m_used.clear();
    m_overflow.clear();
}

PathClosedSet::Record* PathClosedSet::Find(int32_t cell)
{
    // The uint32 cast keeps a negative cell's bucket index in range. The returned pointer may
    // point into m_overflow, so it stays valid only until that vector next changes.
    Bucket& b = m_buckets[uint32_t(cell) % kBuckets];
    for (int32_t i = 0; i < b.count; ++i)
        if (b.records[i].cell == cell)
            return &b.records[i];
    for (Record& r : m_overflow)
        if (r.cell == cell)
            return &r;
    return nullptr;
}

// Add does not look for an existing record of the cell, so callers Remove the old record before
// adding a new one. A false result still stores the record (in the overflow vector); it only
// signals a full bucket. value holds the m_visited position of a closed record and 0 for an open
// one.
bool PathClosedSet::Add(int32_t cell, int32_t value, uint8_t closed)
{
    const int32_t index = int32_t(uint32_t(cell) % kBuckets);
    Bucket& b = m_buckets[index];
    if (b.count >= kPerBucket) {
        m_overflow.push_back({value, cell, closed});
        return false;
    }
    if (b.count == 0)
        m_used.push_back(index);
    b.records[b.count++] = {value, cell, closed};
    return true;
}

// Moves the last record into the gap, so record order is not kept; only the first match is
// removed, and a missing cell is ignored.
void PathClosedSet::Remove(int32_t cell)
{
    Bucket& b = m_buckets[uint32_t(cell) % kBuckets];
    for (int32_t i = 0; i < b.count; ++i) {
        if (b.records[i].cell == cell) {
            b.records[i] = b.records[b.count - 1];
            --b.count;
            return;
        }
    }
    for (size_t i = 0; i < m_overflow.size(); ++i) {
        if (m_overflow[i].cell == cell) {
            m_overflow[i] = m_overflow.back();
            m_overflow.pop_back();
            return;
        }
    }
}

// ---- the grid ------------------------------------------------------------------------------

CZPathGrid::CZPathGrid() = default;

CZPathGrid::~CZPathGrid() { FreePathArrays(); }

// Swapping with empty vectors gives the memory back, which clear() alone would not.
void CZPathGrid::FreePathArrays()
{
    std::vector<int32_t>().swap(m_visited);
    std::vector<PathCell>().swap(m_cells);
    std::vector<PathAgent>().swap(m_agents);
    m_agentCount = 0;
    m_visitedCount = 0;
    m_width = 0;
    m_height = 0;
    std::vector<int32_t>().swap(m_flagged);
    // A new map: its first search is logged whatever the last one said.
    m_lastSearchLines.clear();
}

// A sink, when set, takes every line; otherwise lines logged during a search go through the repeat
// filter in WriteSearchLine.
void CZPathGrid::Log(const char* text) const
{
    if (m_logSink)
        m_logSink(text);
    else if (m_inSearch)
        WriteSearchLine(text);
    else
        WriteLog(text);
}

// Scopes a search's logging: it is built first in each search method, so EndSearchLog runs on
// every return path, including early refusals.
class CZPathGrid::SearchLog {
public:
    explicit SearchLog(const CZPathGrid& grid)
        : m_grid(grid)
    {
        m_grid.m_inSearch = true;
        m_grid.m_searchRepeats = true;
        m_grid.m_searchLines.clear();
    }
    ~SearchLog() { m_grid.EndSearchLog(); }
    SearchLog(const SearchLog&) = delete;
    SearchLog& operator=(const SearchLog&) = delete;

private:
    const CZPathGrid& m_grid;
};

// Every line is kept. While this search's lines match the last search's lines position by
// position, they are held back; the first mismatch writes all held lines, and later lines go
// straight to the log. For example, if the last search said A then B and this one says A then C,
// then A is held and C writes both A and C.
void CZPathGrid::WriteSearchLine(const char* text) const
{
    m_searchLines.emplace_back(text);
    if (!m_searchRepeats) {
        WriteLog(text);
        return;
    }
    const size_t at = m_searchLines.size() - 1;
    if (at < m_lastSearchLines.size() && m_lastSearchLines[at] == m_searchLines[at])
        return; // held: the search so far says what the last one said
    // It differs: the held lines are written, then this one.
    m_searchRepeats = false;
    for (const std::string& line : m_searchLines)
        WriteLog(line.c_str());
}

// An equal prefix of a different length still counts as different: if the last search said A then
// B and this one says only A, A is written here. A search identical to the last writes nothing.
// Its lines then become the ones the next search is compared with.
void CZPathGrid::EndSearchLog() const
{
    // A search that said less than the one before differs from it too.
    if (m_searchRepeats && m_searchLines.size() != m_lastSearchLines.size())
        for (const std::string& line : m_searchLines)
            WriteLog(line.c_str());
    m_lastSearchLines.swap(m_searchLines);
    m_searchLines.clear();
    m_inSearch = false;
}

// vsnprintf truncates a longer line to 255 characters and a terminator.
void CZPathGrid::LogF(const char* format, ...) const
{
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    Log(line);
}

// The arrays are freed before the size is checked, so a refused size leaves an empty grid (width
// and height 0) that still holds the new origin and extent. m_visited has two entries per cell,
// which caps how many closings one search can make.
bool CZPathGrid::Resize(int32_t width, int32_t height, vec3_t origin, vec3_t extent, bool withAgents)
{
    FreePathArrays();
    m_closed.Clear();
    m_open.Clear();
    m_origin = origin;
    m_extent = extent;
    if (width <= 0 || height <= 0 || int64_t(width) * int64_t(height) > kMaxCells)
        return false;
    m_width = width;
    m_height = height;
    if (withAgents) {
        m_agentCount = kAgentTableSize;
        m_agents.assign(size_t(kAgentTableSize), PathAgent{});
    }
    const size_t n = size_t(width) * size_t(height);
    m_visited.assign(2 * n, 0);
    m_cells.assign(n, PathCell{});
    return true;
}

// For example, with width 10, origin x 0 and extent x 50, x = 23 gives 10*23/50 = 4.6, which
// truncates to column 4. A zero extent or a NaN yields INT32_MIN and false. A coordinate outside
// the grid still returns true, so callers test InGrid.
bool CZPathGrid::WorldToCell(float x, float y, int32_t* column, int32_t* row) const
{
    *column = PathTrunc(float(m_width) * (x - m_origin.x) / m_extent.x);
    *row = PathTrunc(float(m_height) * (y - m_origin.y) / m_extent.y);
    return *column != INT32_MIN && *row != INT32_MIN;
}

// Returns the centre of the cell: column 4 of a 10-cell, 50-unit-wide grid gives 4.5*5 = 22.5 plus
// origin x.
vec3_t CZPathGrid::CellToWorld(int32_t column, int32_t row) const
{
    if (m_width <= 0 || m_height <= 0)
        return m_origin;
    return vec3_t((float(column) + 0.5f) * m_extent.x / float(m_width) + m_origin.x,
                  (float(row) + 0.5f) * m_extent.y / float(m_height) + m_origin.y, m_origin.z);
}

int32_t CZPathGrid::GetPathCellParent(int32_t cell) const
{
    const PathCell* c = Cell(cell);
    return c ? c->parent : -1;
}

// ---- search steps ----------------------------------------------------------------------------

void CZPathGrid::ResetSearchState()
{
    // The cells' g, parent and f values are left as the last search wrote them; RelaxNeighbours
    // trusts a cell's g only when the closed set holds a record for it.
    m_visitedCount = 0;
    m_open.Clear();
    m_closed.Clear();
}

// The heuristic reads m_startX/Y and m_finishX/Y, so those must describe this search before it is
// called. The start cell is queued with key 0.
void CZPathGrid::StartSearchAt(int32_t cell)
{
    PathCell& s = m_cells[size_t(cell)];
    s.g = 0;
    s.h = 10 * (std::abs(m_startX - m_finishX) + std::abs(m_startY - m_finishY));
    s.f = s.h;
    s.parent = -1;
    m_open.Insert(cell, 0);
    if (!m_closed.Add(cell, 0, 0))
        Log(Ru("Превышено кол-во коллизий!!!"));
}

// A cell with no record is unseen, so its stale g is ignored and overwritten. A record with closed
// 0 is open: a better g updates the cell in place without a second heap entry. A record with
// closed 1 is closed, with its m_visited position as its value: a better g re-opens it, which
// removes it from m_visited and queues it again.
void CZPathGrid::RelaxNeighbours(int32_t cell, bool flagTest)
{
    // Row-major index: with width 10, cell 37 is x 7, y 3.
    const int32_t x = cell % m_width;
    const int32_t y = cell / m_width;
    const int32_t g = m_cells[size_t(cell)].g;
    for (const Step& s : kNeighbours) {
        const int32_t nx = x + s.dx;
        const int32_t ny = y + s.dy;
        if (!InGrid(nx, ny))
            continue;
        const int32_t n = ny * m_width + nx;
        PathCell& c = m_cells[size_t(n)];
        if (c.clearance < m_requiredClearance)
            continue;
        if (flagTest && c.flag)
            continue;
        const int32_t newG = g + s.cost;
        PathClosedSet::Record* rec = m_closed.Find(n);
        // A neighbour that was never reached is always accepted, whatever its old g says.
        if (rec && newG >= c.g)
            continue;
        c.parent = cell;
        c.g = newG;
        c.h = 10 * (std::abs(m_finishX - nx) + std::abs(m_finishY - ny));
        c.f = c.g + c.h;
        bool wasOpen = rec && rec->closed == 0;
        if (rec && rec->closed) {
            // Re-open: the visited list's last entry takes its place.
            const int32_t pos = rec->value;
            // The visited list stays dense: its last entry fills the gap, and that cell's record
            // is told its new position so a later re-open finds it.
            if (pos >= 0 && pos < m_visitedCount) {
                const int32_t moved = m_visited[size_t(m_visitedCount - 1)];
                m_visited[size_t(pos)] = moved;
                --m_visitedCount;
                if (PathClosedSet::Record* m = m_closed.Find(moved))
                    m->value = pos;
            }
            m_closed.Remove(n);
            wasOpen = false;
        }
        if (!wasOpen) {
            m_open.Insert(n, c.f);
            if (!m_closed.Add(n, 0, 0))
                Log(Ru("Превышено кол-во коллизий!!!"));
        }
    }
}

// Fails once m_visited is full, which ends the search as a depth limit. The closed record's value
// is the cell's position in m_visited: the first closed cell is 0, the next 1, and so on.
bool CZPathGrid::CloseCell(int32_t cell)
{
    if (size_t(m_visitedCount) >= m_visited.size())
        return false;
    if (!m_closed.Add(cell, m_visitedCount, 1))
        Log(Ru("Превышено кол-во коллизий!!!"));
    m_visited[size_t(m_visitedCount++)] = cell;
    return true;
}

// Reverses parent links in place and returns the old tail as the new head. For 7 to 3 to 5 (7's
// parent 3, 3's parent 5, 5's parent -1), the result is 5 to 3 to 7 and it returns 5.
int32_t CZPathGrid::ReversePathChain(int32_t cell)
{
    // The chain can be no longer than the grid; a longer walk is a cycle.
    int32_t previous = -1;
    int32_t current = cell;
    for (int32_t steps = 0; current != -1 && steps < CellCount(); ++steps) {
        PathCell* c = Cell(current);
        if (!c)
            break;
        const int32_t next = c->parent;
        c->parent = previous;
        previous = current;
        current = next;
    }
    return previous;
}

// ---- static search ------------------------------------------------------------------------------

int32_t CZPathGrid::FindStaticPath(vec3_t start, vec3_t finish, int32_t requiredClearance)
{
    const SearchLog searchLog(*this);
    m_requiredClearance = requiredClearance;
    // The start and finish are cut to whole world units before being mapped to cells.
    const float sx = float(PathTrunc(start.x)), sy = float(PathTrunc(start.y));
    const float fx = float(PathTrunc(finish.x)), fy = float(PathTrunc(finish.y));
    WorldToCell(sx, sy, &m_startX, &m_startY);
    WorldToCell(fx, fy, &m_finishX, &m_finishY);
    if (!InGrid(m_startX, m_startY) || !InGrid(m_finishX, m_finishY)) {
        Log("PF: OUT OF RANGE!");
        return -1;
    }
    m_finishCell = m_finishY * m_width + m_finishX;
    const int32_t startCell = m_startY * m_width + m_startX;
    // The finish is tested before the start, so an unwalkable pair logs only the finish line.
    if (m_cells[size_t(m_finishCell)].clearance < requiredClearance) {
        Log("PF: UNWALKABLE FINISH POINT!");
        return -1;
    }
    if (m_cells[size_t(startCell)].clearance < requiredClearance) {
        Log("PF: UNWALKABLE START POINT!");
        return -1;
    }
    ResetSearchState();
    StartSearchAt(startCell);
    while (!m_open.Empty()) {
        const int32_t c = m_open.PopFront();
        // The popped cell's open record goes before CloseCell adds its closed one, since Add keeps
        // any duplicate.
        m_closed.Remove(c);
        // The goal is recognised when popped, not when queued. The returned cell's parent chain
        // leads back to the start, which has parent -1.
        if (c == m_finishCell) {
            Log("PF: STATIC PATH FOUND!");
            return c;
        }
        RelaxNeighbours(c, false);
        if (!CloseCell(c) || m_visitedCount > kStaticDepthLimit) {
            Log("PF: LIMIT OF DEPTH!");
            Log("PF: PATH NOT FOUND!");
            return -1;
        }
    }
    Log("PF: PATH NOT FOUND!");
    return -1;
}

// ---- dynamic search ---------------------------------------------------------------------------------

int32_t CZPathGrid::FindDynamicPath(vec3_t start, vec3_t finish, int32_t requiredClearance)
{
    const SearchLog searchLog(*this);
    m_requiredClearance = requiredClearance;
    // Unlike the finish, start is already in cell coordinates and is only truncated.
    m_startX = PathTrunc(start.x);
    m_startY = PathTrunc(start.y);
    WorldToCell(finish.x, finish.y, &m_finishX, &m_finishY);
    // -2 means the agent already stands on the target; -1 means failure.
    if (m_startX == m_finishX && m_startY == m_finishY) {
        Log("PF: TARGET POINT IS CURRENT POSITION!");
        return -2;
    }
    m_visitedCount = 0;
    if (!InGrid(m_startX, m_startY) || !InGrid(m_finishX, m_finishY)) {
        Log("PF: OUT OF RANGE!");
        return -1;
    }
    m_finishCell = m_finishY * m_width + m_finishX;
    const int32_t sX = m_startX, sY = m_startY;
    const int32_t sCell = sY * m_width + sX;
    int32_t tCell = m_finishCell;
    // The start's flag is tested once; the target's clearance and flag are rechecked on every
    // pass.
    if (m_cells[size_t(sCell)].flag) {
        Log("PF: DYNAMIC UNWALKABLE START POINT!");
        return -1;
    }

    bool reversed = false;
    // Moves T (the finish of a forward pass, the start of a reversed one).
    auto moveTarget = [&](int32_t cell) {
        tCell = cell;
        if (reversed) {
            m_startX = cell % m_width;
            m_startY = cell / m_width;
        } else {
            m_finishX = cell % m_width;
            m_finishY = cell / m_width;
            m_finishCell = cell;
        }
    };

    // Each pass may first move the target: along its near chain if its clearance is too low, or to
    // the nearest free cell (judged by distance to the start) if it is flagged.
    for (int32_t pass = 1; pass <= kDynamicPasses; ++pass) {
        LogF("PF: PATH_FIND ITERATION(%d)...", pass);
        ResetSearchState();
        if (m_cells[size_t(tCell)].clearance < requiredClearance) {
            Log("PF: UNWALKABLE FINISH POINT!");
            const int32_t moved = FollowNearChain(tCell % m_width, tCell / m_width, requiredClearance);
            if (moved == -1) {
                Log("PF: NEAREST POINT NOT FIND!");
                return -1;
            }
            moveTarget(moved);
        }
        if (m_cells[size_t(tCell)].flag) {
            Log("PF: DYNAMIC UNWALKABLE FINISH POINT!");
            const int32_t moved = FindNearestFreeCell(tCell % m_width, tCell / m_width, requiredClearance, sX, sY);
            if (moved == -1) {
                Log("PF: NEAREST DYNAMIC POINT NOT FIND!");
                return -1;
            }
            moveTarget(moved);
        }
        // A reversed pass searches from the target to the start. Reversing its chain gives the
        // same shape as a forward result, a chain headed by the target that leads back to the
        // start.
        const int32_t searchStart = reversed ? tCell : sCell;
        const int32_t goal = reversed ? sCell : tCell;
        StartSearchAt(searchStart);
        if (searchStart == goal) {
            Log("PF: TARGET POINT IS CURRENT POSITION!");
            return -2;
        }
        bool atLimit = false;
        while (!m_open.Empty()) {
            const int32_t c = m_open.PopFront();
            m_closed.Remove(c);
            if (c == goal) {
                Log("PF: DYNAMIC PATH FOUND!");
                return reversed ? ReversePathChain(c) : c;
            }
            RelaxNeighbours(c, true);
            if (!CloseCell(c) || m_visitedCount > kDynamicDepthLimit) {
                Log("PF: LIMIT OF DEPTH!");
                atLimit = true;
                break;
            }
        }
        // There are four outcomes. A forward pass that runs out of cells stops with no path. A
        // forward pass at the depth limit flags the target and every cell it closed, then switches
        // to reversed. A reversed pass at the limit stops. A reversed pass that runs out flags the
        // current target, so the next pass moves it to a free cell.
        if (reversed == atLimit)
            break;
        // Flags set here stay until ClearCellFlags, for example through FlagAgentAreas.
        FlagCell(tCell);
        if (!reversed) {
            for (int32_t i = 0; i < m_visitedCount; ++i)
                FlagCell(m_visited[size_t(i)]);
            // The swap makes the heuristic measure toward the real start while the search runs
            // from the target.
            std::swap(m_startX, m_finishX);
            std::swap(m_startY, m_finishY);
            m_finishCell = sCell;
            reversed = true;
        }
    }
    Log("PF: PATH NOT FOUND!");
    return -1;
}

// ---- agents ----------------------------------------------------------------------------------------

int32_t CZPathGrid::SetAgentPosition(int32_t index, vec3_t world, int32_t radius)
{
    // An unknown index gives -1. A radius of -1 keeps the old radius. The cell is stored as
    // floats, so a failed mapping stores INT32_MIN.
    PathAgent* a = Agent(index);
    if (!a)
        return -1;
    a->world = world;
    int32_t column = 0, row = 0;
    WorldToCell(world.x, world.y, &column, &row);
    a->cell = vec3_t(float(column), float(row), 0.0f);
    if (radius != -1)
        a->radius = radius;
    return 0;
}

// Two agents overlap when their cells differ by at most the sum of their radii on both axes. For
// example, radii 1 and 2 at cells (5,5) and (8,6) give a sum of 3, and differences of 3 and 1
// overlap. The sums are taken in 64 bits. out is appended to, never cleared, and agents with a
// radius of 0 or less are skipped.
int32_t CZPathGrid::FindOverlappingAgents(int32_t index, std::vector<int32_t>* out) const
{
    const PathAgent* self = Agent(index);
    if (!self)
        return 0;
    const int32_t col = PathTrunc(self->cell.x), row = PathTrunc(self->cell.y);
    int32_t count = 0;
    for (int32_t i = 0; i < m_agentCount; ++i) {
        const PathAgent& other = m_agents[size_t(i)];
        if (i == index || other.radius <= 0)
            continue;
        const int64_t s = int64_t(other.radius) + int64_t(self->radius);
        const int64_t oc = PathTrunc(other.cell.x), orow = PathTrunc(other.cell.y);
        if (col >= oc - s && col <= oc + s && row >= orow - s && row <= orow + s) {
            ++count;
            if (out)
                out->push_back(i);
        }
    }
    return count;
}

// The cell must be in the grid; the index is not checked here.
void CZPathGrid::FlagCell(int32_t cell)
{
    PathCell& c = m_cells[size_t(cell)];
    if (c.flag)
        return;
    c.flag = 1;
    // A cell is listed once (a flagged cell returns above), so the list
    // never outgrows the grid.
    m_flagged.push_back(cell);
}

// Touches only the listed cells, so this costs the number of flags rather than the grid size.
void CZPathGrid::ClearCellFlags()
{
    for (int32_t cell : m_flagged)
        m_cells[size_t(cell)].flag = 0;
    m_flagged.clear();
}

// The square is clipped to the grid. Column 0 with half size 2 on a 10-wide grid covers columns 0
// to 2, and a square wholly outside gives empty ranges and flags nothing.
void CZPathGrid::FlagCellSquare(int32_t column, int32_t row, int32_t halfSize)
{
    if (halfSize < 0 || m_cells.empty())
        return;
    const int64_t x0 = std::max<int64_t>(0, int64_t(column) - halfSize);
    const int64_t x1 = std::min<int64_t>(m_width - 1, int64_t(column) + halfSize);
    const int64_t y0 = std::max<int64_t>(0, int64_t(row) - halfSize);
    const int64_t y1 = std::min<int64_t>(m_height - 1, int64_t(row) + halfSize);
    for (int64_t y = y0; y <= y1; ++y)
        for (int64_t x = x0; x <= x1; ++x)
            FlagCell(int32_t(y * m_width + x));
}

// Every flag is dropped first, including those a dynamic search left behind; then each other agent
// with a positive radius blocks a square whose half size is the two radii summed. The clamp keeps
// that sum in int32, and a negative sum flags nothing.
void CZPathGrid::FlagAgentAreas(int32_t index)
{
    ClearCellFlags();
    const PathAgent* self = Agent(index);
    if (!self)
        return;
    for (int32_t i = 0; i < m_agentCount; ++i) {
        const PathAgent& other = m_agents[size_t(i)];
        if (i == index || other.radius <= 0)
            continue;
        const int64_t half = int64_t(other.radius) + int64_t(self->radius);
        FlagCellSquare(PathTrunc(other.cell.x), PathTrunc(other.cell.y),
                       int32_t(std::clamp<int64_t>(half, -1, INT32_MAX)));
    }
}

// ---- queries ---------------------------------------------------------------------------------------

int32_t CZPathGrid::GetCellValueAt(float x, float y, float) const
{
    // Points on or outside the grid's edge, and NaN coordinates, give -1; the third argument is
    // ignored.
    if (!(m_origin.x < x && x < m_origin.x + m_extent.x && m_origin.y < y && y < m_origin.y + m_extent.y))
        return -1;
    int32_t column = 0, row = 0;
    if (!WorldToCell(x, y, &column, &row))
        return -1;
    const int64_t index = int64_t(row) * m_width + column;
    if (index < 0 || index >= CellCount())
        return -1;
    return m_cells[size_t(index)].clearance;
}

float CZPathGrid::GetVMapValueAt(vec3_t point) const
{
    // Adding 0.5 before truncating rounds non-negative positions to the nearest cell, where
    // WorldToCell would cut them down.
    const int32_t column = PathTrunc(float(m_width) * (point.x - m_origin.x) / m_extent.x + 0.5f);
    const int32_t row = PathTrunc(float(m_height) * (point.y - m_origin.y) / m_extent.y + 0.5f);
    if (column == INT32_MIN || row == INT32_MIN)
        return -1.0f;
    const int64_t index = int64_t(row) * m_width + column;
    if (index < 0 || index >= CellCount())
        return -1.0f;
    // Scales by about 1/255, so a value of 255 gives about 1.0.
    return float(m_cells[size_t(index)].vmap) * 0.003921569f;
}

bool CZPathGrid::IsPointNearGrid(vec3_t point, float margin) const
{
    // The bounds are inclusive, and each side is widened by margin.
    return m_origin.x - margin <= point.x && point.x <= m_origin.x + m_extent.x + margin &&
           m_origin.y - margin <= point.y && point.y <= m_origin.y + m_extent.y + margin;
}

// Only the ring just inside the border (rows 1 and h-2, columns 1 and w-2) is searched, for
// clearance exactly 1. The smallest Manhattan distance from the point's cell wins and, through the
// strict comparison, the first such cell found among ties; anything 1000000 or more away is never
// chosen.
vec3_t CZPathGrid::FindNearestExit(vec3_t point)
{
    int32_t px = 0, py = 0;
    WorldToCell(point.x, point.y, &px, &py);
    int64_t best = 1000000;
    int32_t bestX = -1, bestY = -1;
    auto consider = [&](int32_t x, int32_t y) {
        if (!InGrid(x, y) || m_cells[size_t(y * m_width + x)].clearance != 1)
            return;
        const int64_t d = std::llabs(int64_t(px) - x) + std::llabs(int64_t(py) - y);
        if (d < best) {
            best = d;
            bestX = x;
            bestY = y;
        }
    };
    for (int32_t x = 0; x < m_width; ++x) {
        consider(x, 1);
        consider(x, m_height - 2);
    }
    for (int32_t y = 0; y < m_height; ++y) {
        consider(1, y);
        consider(m_width - 2, y);
    }
    if (bestX < 0) {
        Log(Ru("Точки ближайшего выхода не найдено!!!"));
        // No exit: the point itself is the best answer there is.
        return point;
    }
    return CellToWorld(bestX, bestY);
}

// Follows the near links until a cell's clearance reaches requiredClearance. The step cap is one
// past the cell count, so a cyclic chain gives -1 instead of looping forever.
int32_t CZPathGrid::FollowNearChain(int32_t column, int32_t row, int32_t requiredClearance) const
{
    if (!InGrid(column, row))
        return -1;
    int32_t cell = row * m_width + column;
    // A sound chain visits each cell at most once; a longer walk is a cycle.
    for (int32_t steps = 0; cell != -1 && steps <= CellCount(); ++steps) {
        const PathCell* c = Cell(cell);
        if (!c)
            return -1;
        if (c->clearance >= requiredClearance)
            return cell;
        cell = c->m_near;
    }
    return -1;
}

int32_t CZPathGrid::FindNearestFreeCell(int32_t column, int32_t row, int32_t requiredClearance, int32_t refColumn,
                                        int32_t refRow) const
{
    static constexpr int kLegDx[4] = {1, 0, -1, 0};
    static constexpr int kLegDy[4] = {0, 1, 0, -1};
    // The walk starts at the corner one step up and left of the cell. Each ring walks four legs of
    // 2*ring steps, examining each cell before stepping, and ends back at its corner; the centre
    // cell itself is never examined.
    int64_t x = int64_t(column) - 1, y = int64_t(row) - 1;
    int walked = 0;
    for (int ring = 1;; ++ring) {
        int32_t best = -1;
        int64_t bestDistance = 0;
        for (int leg = 0; leg < 4; ++leg) {
            for (int step = 0; step < 2 * ring; ++step) {
                if (walked++ >= kFreeCellWalk)
                    return -1;
                // Border cells are never candidates. A candidate must meet the clearance and be
                // unflagged, and within a ring the one nearest the reference point in Manhattan
                // distance wins, the first found on a tie.
                if (x >= 1 && x <= m_width - 2 && y >= 1 && y <= m_height - 2) {
                    const PathCell& c = m_cells[size_t(y * m_width + x)];
                    if (c.clearance >= requiredClearance && !c.flag) {
                        const int64_t d = std::llabs(x - refColumn) + std::llabs(y - refRow);
                        if (best < 0 || d < bestDistance) {
                            best = int32_t(y * m_width + x);
                            bestDistance = d;
                        }
                    }
                }
                x += kLegDx[leg];
                y += kLegDy[leg];
            }
        }
        if (best >= 0)
            return best;
        // Moving the corner one step diagonally outward starts the next, larger ring.
        --x;
        --y;
    }
}

vec3_t CZPathGrid::FindShelter(vec3_t point, int32_t value, vec3_t direction)
{
    int32_t cx = 0, cy = 0;
    WorldToCell(point.x, point.y, &cx, &cy);
    int sx, sy;
    // The strictly larger axis of direction wins; a tie, including a zero vector, picks the y
    // axis, and a direction that is not positive picks -1.
    if (std::fabs(direction.y) < std::fabs(direction.x)) {
        sx = direction.x > 0 ? 1 : -1;
        sy = 0;
    } else {
        sx = 0;
        sy = direction.y > 0 ? 1 : -1;
    }
    static constexpr int kLegDx[4] = {1, 0, -1, 0};
    static constexpr int kLegDy[4] = {0, 1, 0, -1};
    // The walk starts on ring 4, so cells within three steps of the point are skipped, and only
    // cells at least two in from every edge are examined.
    int64_t x = int64_t(cx) - 4, y = int64_t(cy) - 4;
    bool gate = false;
    int walked = 0;
    for (int ring = 4;; ++ring) {
        for (int leg = 0; leg < 4; ++leg) {
            // Turning into the accepting side's leg opens the gate; the very
            // first leg of the walk is no turn.
            if (kLegDx[leg] == sx && kLegDy[leg] == sy && !(ring == 4 && leg == 0))
                gate = true;
            for (int step = 0; step < 2 * ring; ++step) {
                if (walked++ >= kShelterWalk) {
                    Log(Ru("Убежище не найдено .."));
                    return point;
                }
                if (x >= 2 && x <= m_width - 3 && y >= 2 && y <= m_height - 3) {
                    const int32_t cell = int32_t(y * m_width + x);
                    const int32_t seen = gate ? m_cells[size_t(cell)].clearance : 0;
                    if (seen == value)
                        return CellToWorld(int32_t(x), int32_t(y));
                }
                x += kLegDx[leg];
                y += kLegDy[leg];
            }
        }
        --x;
        --y;
    }
}

// Counts the cells with no near link, split by whether clearance is at least 1; returns whether
// any exist.
bool CZPathGrid::CountInvalidNear(int32_t* walkable, int32_t* blocked) const
{
    int32_t w = 0, b = 0;
    for (const PathCell& c : m_cells) {
        if (c.m_near != -1)
            continue;
        if (c.clearance >= 1)
            ++w;
        else
            ++b;
    }
    if (walkable)
        *walkable = w;
    if (blocked)
        *blocked = b;
    return w + b > 0;
}

// ---- clearance map ------------------------------------------------------------------------------------

void CZPathGrid::ComputePreMap()
{
    const int32_t w = m_width, h = m_height;
    // Reads any positive clearance as walkable input and rewrites every cell. For grids of width
    // or height below 3 the inner loops do nothing, and links that would leave the grid become -1
    // through index.
    if (m_cells.empty())
        return;
    auto at = [&](int32_t x, int32_t y) -> PathCell& { return m_cells[size_t(y * w + x)]; };
    auto index = [&](int32_t x, int32_t y) { return InGrid(x, y) ? y * w + x : -1; };

    // Border cells point one step inside (the corners along their row).
    for (int32_t x = 0; x < w; ++x) {
        at(x, 0).clearance = kBlockedClearance;
        at(x, 0).m_near = index(x, 1);
        at(x, h - 1).clearance = kBlockedClearance;
        at(x, h - 1).m_near = index(x, h - 2);
    }
    for (int32_t y = 0; y < h; ++y) {
        at(0, y).clearance = kBlockedClearance;
        at(0, y).m_near = index(1, y);
        at(w - 1, y).clearance = kBlockedClearance;
        at(w - 1, y).m_near = index(w - 2, y);
    }
    for (int32_t y = 1; y < h - 1; ++y) {
        for (int32_t x = 1; x < w - 1; ++x) {
            PathCell& c = at(x, y);
            c.m_near = -1;
            // The inner cells are reduced to two values first, 1 for walkable and the floor for
            // blocked, before the sweeps spread distances.
            c.clearance = c.clearance > 0 ? 1 : kBlockedClearance;
        }
    }

    // Each clearance is where relaxing every inner cell against its eight
    // neighbours settles; a two-pass chessboard distance transform reaches it
    // in one sweep down and one up. The forward half of the neighbourhood is
    // the cells above and the one to the left, the backward half the mirror.
    constexpr int kForward[4][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}};
    constexpr int kBackward[4][2] = {{1, 1}, {0, 1}, {-1, 1}, {1, 0}};
    // The forward sweep reads neighbours above and to the left, already updated in this sweep, and
    // the backward sweep mirrors it; inner cells always have all eight neighbours in the grid.
    auto sweeps = [&](auto&& relax) {
        for (int32_t y = 1; y < h - 1; ++y)
            for (int32_t x = 1; x < w - 1; ++x)
                relax(at(x, y), x, y, kForward);
        for (int32_t y = h - 2; y >= 1; --y)
            for (int32_t x = w - 2; x >= 1; --x)
                relax(at(x, y), x, y, kBackward);
    };

    // Blocked cells: one less than their most open neighbour, that is 1 minus
    // their distance to the nearest walkable cell, no lower than
    // kBlockedClearance (the border's value, which so never counts).
    sweeps([&](PathCell& c, int32_t x, int32_t y, const int (&mask)[4][2]) {
        // A blocked cell next to a walkable one becomes 0, one two steps away -1, and so on.
        if (c.clearance > 0)
            return;
        for (const auto& m : mask)
            c.clearance = std::max(c.clearance, at(x + m[0], y + m[1]).clearance - 1);
    });
    // Each is linked to its most open neighbour (the first in the neighbour
    // order), unless nothing reached it.
    for (int32_t x = 1; x < w - 1; ++x)
        for (int32_t y = 1; y < h - 1; ++y) {
            PathCell& c = at(x, y);
            if (c.clearance > 0)
                continue;
            int k = 0;
            int32_t best = at(x + kPreMapDx[0], y + kPreMapDy[0]).clearance;
            for (int i = 1; i < 8; ++i) {
                const int32_t v = at(x + kPreMapDx[i], y + kPreMapDy[i]).clearance;
                if (v > best) {
                    best = v;
                    k = i;
                }
            }
            // Fails only when every neighbour still holds the floor (nothing walkable reached it);
            // otherwise the link points one step nearer open ground.
            if (c.clearance <= best - 1)
                c.m_near = (y + kPreMapDy[k]) * w + x + kPreMapDx[k];
        }

    // Setting the border to 0 makes a walkable cell next to it count as one step from an obstacle.
    for (int32_t x = 0; x < w; ++x) {
        at(x, 0).clearance = 0;
        at(x, h - 1).clearance = 0;
    }
    for (int32_t y = 0; y < h; ++y) {
        at(0, y).clearance = 0;
        at(w - 1, y).clearance = 0;
    }

    // Walkable cells: one more than their least open neighbour, that is the
    // least of a blocked or border cell's value plus its distance.
    for (int32_t y = 1; y < h - 1; ++y)
        for (int32_t x = 1; x < w - 1; ++x)
            if (at(x, y).clearance > 0)
                at(x, y).clearance = kOpenClearance;
    // A walkable cell next to a wall or the border becomes 1, and one with such a cell two steps
    // away becomes 2. Blocked cells adjacent to walkable ones hold 0, so the result is the
    // chessboard distance to the nearest non-walkable cell.
    sweeps([&](PathCell& c, int32_t x, int32_t y, const int (&mask)[4][2]) {
        if (c.clearance <= 0)
            return;
        for (const auto& m : mask)
            c.clearance = std::min(c.clearance, at(x + m[0], y + m[1]).clearance + 1);
    });
    // The least open neighbours of each walkable cell link to it, the cells
    // visited column by column, so the last one to take a neighbour keeps it;
    // a walkable cell nobody takes (a local maximum) keeps no link.
    for (int32_t x = 1; x < w - 1; ++x)
        for (int32_t y = 1; y < h - 1; ++y) {
            const PathCell& c = at(x, y);
            if (c.clearance <= 0)
                continue;
            for (int i = 0; i < 8; ++i) {
                PathCell& n = at(x + kPreMapDx[i], y + kPreMapDy[i]);
                // This overwrites the links made above for blocked cells at 0 and for border
                // cells, pointing them at a walkable neighbour, so every chain climbs in clearance
                // as FollowNearChain walks it.
                if (n.clearance == c.clearance - 1)
                    n.m_near = y * w + x;
            }
        }
}

int32_t CZPathGrid::RefuseBadNearLinks()
{
    const int32_t n = CellCount();
    int32_t refused = 0;
    for (PathCell& c : m_cells) {
        // Links that point outside the grid are cut first, so the walk below can index by link.
        if (c.m_near != -1 && (c.m_near < 0 || c.m_near >= n)) {
            c.m_near = -1;
            ++refused;
        }
    }
    // Every link now stays in the grid; walk each chain once, colouring the
    // cells of the walk in progress, and cut the link that closes a cycle.
    std::vector<uint8_t> state(size_t(n), 0); // 0 unseen, 1 on the current walk, 2 done
    std::vector<int32_t> walk;
    for (int32_t i = 0; i < n; ++i) {
        if (state[size_t(i)])
            continue;
        walk.clear();
        int32_t cell = i;
        // Each cell is walked only once over the whole loop. Reaching a cell already marked done
        // ends the walk, since its chain was checked before.
        while (cell != -1 && state[size_t(cell)] == 0) {
            state[size_t(cell)] = 1;
            walk.push_back(cell);
            const int32_t next = m_cells[size_t(cell)].m_near;
            // For example, with 4 linked to 9 and 9 to 4, the walk from 4 marks 4, then 9, sees
            // that 4 is on the walk and cuts 9's link. A cell linked to itself is cut the same
            // way.
            if (next != -1 && state[size_t(next)] == 1) {
                m_cells[size_t(cell)].m_near = -1;
                ++refused;
                break;
            }
            cell = next;
        }
        for (int32_t c : walk)
            state[size_t(c)] = 2;
    }
    return refused;
}
