#pragma once
// The grid path finder: a rectangle of the world's x-y plane cut into cells,
// each with a clearance value, searched with an A* whose rules decide the
// paths the creatures and the global-map parties walk.
//
// Cells are numbered row by row from the lower left corner: cell (column x,
// row y) has the index y * width + x, and row y + 1 lies at greater world y.
// A found path is one cell index (the finish cell) whose parent links lead
// back to the start cell.
//
// The search rules are the game's own, not a textbook's:
// - the estimate is 10 x the Manhattan distance, which over-estimates
//   diagonal paths, so closed cells can be re-opened;
// - the open list yields the lowest key first and, among equal keys, the one
//   inserted first; an open cell whose cost improves keeps its key and place;
// - the closed set is a table of 1024 buckets (cell index mod 1024) of 64
//   records; a cell that finds its bucket full is logged and its record kept
//   aside (a cell without a record would be taken as never seen, and a closed
//   cell re-parented that way can make the parent links run in a circle);
// - neighbours are visited in a fixed order, diagonals allowed everywhere.
//
// Every search writes log lines that begin with "PF: ".

#include "core/maths.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct PathCell {
    int32_t clearance = 0; // walkable for a search when >= its required clearance
    int32_t f = 0;         // search key g + h
    int32_t g = 0;         // cost from the search's start
    int32_t h = 0;         // 10 x Manhattan distance to the search's finish
    int32_t parent = -1;   // previous cell of the path, -1 for none
    uint8_t flag = 0;      // 1: closed to the dynamic search (written by the grid only)
    int32_t m_near = -1;   // escape link toward walkable, more open cells, or -1
    uint8_t vmap = 255;    // the V_MAP byte, 255 where none was read
};

struct PathAgent {
    vec3_t cell;                 // column and row as whole numbers, z 0
    vec3_t world;                // world position
    int32_t radius = -1000;      // in cells; -1000 until one is set
};

// The open list: ascending keys, equal keys first in, first out. Entries are
// only ever taken from the front and never re-keyed, so a binary heap on
// (key, arrival number) yields exactly the order of a sorted list with stable
// insertion.
class PathOpenList {
public:
    void Clear();
    bool Empty() const { return m_heap.empty(); }
    void Insert(int32_t cell, int32_t key);
    // The front entry's cell; the list must not be empty.
    int32_t PopFront();

private:
    struct Entry {
        int32_t key;
        uint32_t seq;
        int32_t cell;
    };
    std::vector<Entry> m_heap;
    uint32_t m_seq = 0;
};

// The closed set: 1024 buckets of at most 64 records. A record with closed 0
// stands for a cell in the open list; closed 1 for a closed cell, whose value
// is its position in the visited list.
class PathClosedSet {
public:
    static constexpr int kBuckets = 1024;
    static constexpr int kPerBucket = 64;
    struct Record {
        int32_t value;
        int32_t cell;
        uint8_t closed;
    };

    PathClosedSet();
    // Forgets every record.
    void Clear();
    // The cell's record, or null.
    Record* Find(int32_t cell);
    // Adds a record; false when the cell's bucket is full (the record is then
    // kept aside, so the cell is still known).
    bool Add(int32_t cell, int32_t value, uint8_t closed);
    // Removes the cell's record when it has one.
    void Remove(int32_t cell);

private:
    struct Bucket {
        int32_t count;
        Record records[kPerBucket];
    };
    std::unique_ptr<Bucket[]> m_buckets;
    // Records of cells whose bucket was full.
    std::vector<Record> m_overflow;
    // The buckets that hold records, so clearing costs what the pass used.
    std::vector<int32_t> m_used;
};

class CZPathGrid {
public:
    static constexpr int32_t kStaticDepthLimit = 750;
    static constexpr int32_t kDynamicDepthLimit = 2500;
    static constexpr int32_t kDynamicPasses = 20;
    static constexpr int32_t kAgentTableSize = 256;
    // Load flags.
    static constexpr int32_t kLoadAgentsAndPreMap = 1;
    static constexpr int32_t kLoadVMap = 2;

    CZPathGrid();
    virtual ~CZPathGrid();
    CZPathGrid(const CZPathGrid&) = delete;
    CZPathGrid& operator=(const CZPathGrid&) = delete;

    // ---- loading (path map files) ----------------------------------------------
    // (Re)builds the grid from the MAP file `fileName` and, by the flags, its
    // "%s_pre" and "%s_v" companions. The files are plain files named relative
    // to the current folder (the base folder), matched case-insensitively.
    // Every outcome is reported by log lines.
    void LoadPathMapFiles(vec3_t center, vec3_t size, const char* fileName, vec3_t mapSize, int32_t flags);
    // Frees the cells, the visited list and the agent table.
    void FreePathArrays();

    // ---- searches ------------------------------------------------------------------
    int32_t FindStaticPath(vec3_t start, vec3_t finish, int32_t requiredClearance);
    int32_t FindDynamicPath(vec3_t start, vec3_t finish, int32_t requiredClearance);
    int32_t GetPathCellParent(int32_t cell) const;

    // ---- agents -----------------------------------------------------------------------
    int32_t SetAgentPosition(int32_t index, vec3_t world, int32_t radius);
    int32_t FindOverlappingAgents(int32_t index, std::vector<int32_t>* out) const;
    void FlagAgentAreas(int32_t index);
    void FlagCellSquare(int32_t column, int32_t row, int32_t halfSize);
    void ClearCellFlags();

    // ---- queries ----------------------------------------------------------------------
    int32_t GetCellValueAt(float x, float y, float z) const;
    float GetVMapValueAt(vec3_t point) const;
    bool IsPointNearGrid(vec3_t point, float margin) const;
    vec3_t FindNearestExit(vec3_t point);
    vec3_t FindShelter(vec3_t point, int32_t value, vec3_t direction);
    int32_t FollowNearChain(int32_t column, int32_t row, int32_t requiredClearance) const;
    int32_t FindNearestFreeCell(int32_t column, int32_t row, int32_t requiredClearance, int32_t refColumn,
                                int32_t refRow) const;
    bool CountInvalidNear(int32_t* walkable, int32_t* blocked) const;

    // ---- clearance map -----------------------------------------------------------------
    // Turns the MAP values held in the cells' clearance into distances to the
    // nearest blocked or border cell, with the m_near escape links.
    void ComputePreMap();
    // Refuses m_near links that leave the grid or close a cycle (they become
    // -1); returns how many were refused.
    int32_t RefuseBadNearLinks();

    // ---- geometry ------------------------------------------------------------------------
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    int32_t CellCount() const { return int32_t(m_cells.size()); }
    // A map has been read: the grid has a size and its cells.
    bool Loaded() const { return m_width > 0 && m_height > 0 && !m_cells.empty(); }
    const vec3_t& Origin() const { return m_origin; }
    const vec3_t& Extent() const { return m_extent; }
    // Column and row of a world point (cut toward zero); false when the
    // conversion has no finite result.
    bool WorldToCell(float x, float y, int32_t* column, int32_t* row) const;
    // World point of a cell's centre (z is the origin's z).
    vec3_t CellToWorld(int32_t column, int32_t row) const;
    bool InGrid(int32_t column, int32_t row) const
    {
        return column >= 0 && column < m_width && row >= 0 && row < m_height;
    }

    // ---- direct access (the map files, the creatures and tests) -------------------------
    PathCell* Cells() { return m_cells.data(); }
    const PathCell* Cells() const { return m_cells.data(); }
    PathCell* Cell(int32_t index) { return index >= 0 && index < CellCount() ? &m_cells[size_t(index)] : nullptr; }
    const PathCell* Cell(int32_t index) const
    {
        return index >= 0 && index < CellCount() ? &m_cells[size_t(index)] : nullptr;
    }
    int32_t AgentCount() const { return m_agentCount; }
    PathAgent* Agent(int32_t index)
    {
        return index >= 0 && index < m_agentCount ? &m_agents[size_t(index)] : nullptr;
    }
    const PathAgent* Agent(int32_t index) const
    {
        return index >= 0 && index < m_agentCount ? &m_agents[size_t(index)] : nullptr;
    }
    int32_t VisitedCount() const { return m_visitedCount; }
    const int32_t* VisitedList() const { return m_visited.data(); }

    // Where the grid's log lines go; by default the program's log. Tests
    // catch them here. A sink gets every line; the program's log gets a
    // search's lines only when they differ from the search before it
    // (creatures search again and again with the same result: the log tells
    // when the result changes, not every search).
    void SetLogSink(std::function<void(const char*)> sink) { m_logSink = std::move(sink); }

    // Sets up an empty grid of the given size over a world rectangle, as a load
    // would before reading its files (every cell clearance 0, V_MAP 255, no
    // agents unless asked for). False for a size the grid refuses.
    bool Resize(int32_t width, int32_t height, vec3_t origin, vec3_t extent, bool withAgents);

private:
    enum class Pass { Static, Dynamic };
    void Log(const char* text) const;
    void LogF(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    // The lines of one search (FindStaticPath, FindDynamicPath) for the
    // program's log, held while they repeat the search before.
    class SearchLog;
    void WriteSearchLine(const char* text) const;
    void EndSearchLog() const;
    void ResetSearchState();
    void StartSearchAt(int32_t cell);
    // One expansion step: relaxes the eight neighbours of `cell`.
    void RelaxNeighbours(int32_t cell, bool flagTest);
    // Records the cell as closed and appends it to the visited list; false
    // when the visited list has no room left.
    bool CloseCell(int32_t cell);
    int32_t ReversePathChain(int32_t cell);
    // Sets a cell's flag and remembers it, so clearing the flags costs what
    // was flagged rather than the whole grid.
    void FlagCell(int32_t cell);
    bool ReadPreMap(const std::string& name);
    void WritePreMap(const std::string& name);
    bool ReadMap(const std::string& name);
    void ReadVMap(const std::string& name, bool wanted);

    int32_t m_startX = 0, m_startY = 0;
    int32_t m_finishX = 0, m_finishY = 0;
    int32_t m_finishCell = 0;
    int32_t m_width = 0, m_height = 0;
    std::vector<int32_t> m_visited;
    std::vector<PathCell> m_cells;
    int32_t m_visitedCount = 0;
    vec3_t m_origin;
    vec3_t m_extent;
    std::vector<PathAgent> m_agents;
    int32_t m_agentCount = 0;
    int32_t m_requiredClearance = 0;
    PathClosedSet m_closed;
    PathOpenList m_open;
    std::function<void(const char*)> m_logSink;
    mutable bool m_inSearch = false;
    mutable bool m_searchRepeats = false; // the lines so far are those of the search before
    mutable std::vector<std::string> m_searchLines, m_lastSearchLines;
    // Every flagged cell, once: clearing costs what was flagged, however
    // many agents a replan shuts out.
    std::vector<int32_t> m_flagged;
};

// Cut toward zero with a defined result for any float: NaN and values beyond
// the 32-bit range give INT32_MIN, which every range test treats as outside.
int32_t PathTrunc(float value);
