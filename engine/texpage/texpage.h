// Texture pages: square managed textures into which the shapes of shape
// files are drawn once, collected in named groups. Building a group packs its
// shapes into pages (one page per shape, or pages laid out from the shapes'
// positions) and gives every shape an entry with its page and its texture
// rectangle; models, overlays and the font driver draw from those entries.
// One global manager owns the groups, the page size limit and the table of
// texture slots. Game thread only.
#pragma once
#include <cstdint>
#include <vector>

struct DTEXTURE;
struct SHAPE;
struct SHAPEFILE;
struct WINDOW;

// Group creation flags.
enum : uint32_t {
    TEXG_LOCATE = 0x1,      // LocateShape searches the group's own files
    TEXG_PAGEBIT4 = 0x2,
    TEXG_BUILD = 0x4,       // BuildPages builds the group's pages
    TEXG_PAGEBIT6 = 0x10,
    TEXG_TYPE7 = 0x20,      // 16-bit pages with 4-bit alpha
    TEXG_TYPE3 = 0x40,      // 16-bit pages with 1-bit alpha
    TEXG_PROPERTY = 0x80,
    TEXG_TYPE1 = 0x800,     // 16-entry palette
    TEXG_TYPE2 = 0x1000,    // 256-entry palette
    TEXG_KEEPCLUT = 0x100000,
    TEXG_NOREDUCE = 0x200000,
};

// Texels of 16-bit pages that no shape covered.
constexpr uint16_t TEXPAGE_CLEAR = 0x5555;
constexpr int TEXPAGE_MAXSLOTS = 300;
constexpr int TEXPAGE_MAXSIZE = 256;

class CTexGroup;

class CTexPage {
  public:
    // A page of size texels a side whose x origin in the group's shape
    // coordinates is offset; its texture takes the first free slot. Valid()
    // is false when no texture could be had (the slot table full, or the
    // texture manager refused it).
    CTexPage(const char* name, int size, int offset, uint32_t groupFlags, float scale = 1.0f);
    ~CTexPage();
    CTexPage(const CTexPage&) = delete;
    CTexPage& operator=(const CTexPage&) = delete;

    bool Valid() const { return m_texture != nullptr; }
    void Bind();
    // A window on the page's texels (for a reduced page, a full-size copy
    // that Unlock halves back); the drawing origin is (0, 0).
    WINDOW* Lock();
    void Unlock();
    WINDOW* GetSurface() { return m_window ? m_window : Lock(); }

    void SetClip(int x, int y, int width, int height);
    // Fills the clip rectangle with a raw texel value.
    void SetColour(uint32_t texel);
    void FillRect(int x, int y, int width, int height, uint32_t texel);
    int DrawShape(SHAPE* shape, int x, int y);
    int DrawShapeTransparent(SHAPE* shape, int x, int y);
    int DrawShapeScaled(SHAPE* shape, int x, int y, int width, int height);
    void SetPalette(const uint32_t* palette);
    void SetPixels(const void* pixels, const uint32_t* palette);

    // The texture coordinate of a point of a positioned shape on the page;
    // 0 when the shape's x lies outside the page's range.
    float ShapeU(const SHAPE* shape, float offset) const;
    float ShapeV(const SHAPE* shape, float offset) const;

    // Replaces the texture by one of limit texels a side holding a half-size
    // copy; false (nothing changed) when the page is not larger than the
    // limit or its format has no half-size copy.
    bool Reduce(int limit);

    uint8_t Flags() const { return m_flags; }
    const char* Name() const { return m_name; }
    int Type() const { return m_type; }
    int PaletteKind() const { return m_paletteKind; }
    int Offset() const { return m_offset; }
    int Size() const { return m_size; }
    int CurrentSize() const { return m_currentSize; }
    float Scale() const { return m_scale; }
    DTEXTURE* Texture() const { return m_texture; }
    const std::vector<uint8_t>& PaletteCopy() const { return m_paletteCopy; }

  private:
    void Close();

    uint8_t m_flags = 0x9;
    char m_name[16] = {};
    int m_type = 4;
    int m_paletteKind = 0;
    int m_offset = 0;
    int m_size = 0;
    float m_rsize = 0, m_rsize2 = 0;
    int m_currentSize = 0;
    WINDOW* m_window = nullptr;
    SHAPE* m_full = nullptr; // the full-size image of a reduced page while locked
    int m_originX = 0, m_originY = 0;
    int m_slot = -1;
    DTEXTURE* m_texture = nullptr;
    float m_scale = 1.0f;
    std::vector<uint8_t> m_paletteCopy;
    void* m_savedWindow = nullptr;
};

// A shape's entry in a built group.
struct TexShapeEntry {
    uint8_t header[16]; // the shape's header: first word reduced to its type byte, position adjusted
    CTexGroup* group = nullptr;
    int page = 0;
    char name[4] = {};
    float left = 0, top = 0, right = 0, bottom = 0;

    int Width() const;
    int Height() const;
};

class CTexGroup {
  public:
    CTexGroup(const char* name, uint32_t flags);
    ~CTexGroup();
    CTexGroup(const CTexGroup&) = delete;
    CTexGroup& operator=(const CTexGroup&) = delete;

    // Appends a shape file the caller keeps; the file count.
    int AddShapes(SHAPEFILE* file);
    // Loads and appends a file the group owns; 0 when it cannot be loaded.
    int LoadShapes(const char* name, int heap, int pageBase);
    void BuildPages();
    CTexPage* GetPage(int n) const;
    const TexShapeEntry* FindShape(const char* name) const;
    const TexShapeEntry* GetShape(int n) const;
    SHAPE* LocateShape(const char* name) const;
    void Merge(CTexGroup* other);
    void SetPageOverride(int n, CTexPage* page);
    void ClearPageOverride(int n);
    void SetFillColour(uint16_t colour) { m_fill = colour; }
    static int ShapePage(const SHAPE* shape);
    int AddPage(const char* name, int size);
    void RemovePage(CTexPage* page);
    void SetPalette(const uint32_t* palette) { m_palette = palette; }
    // Forgets the files the caller keeps (after building, before it frees
    // them); owned files stay.
    void DropFiles();

    // Draws an entry as a screen quad at (x, y), scaled.
    void DrawShape(const TexShapeEntry* entry, float x, float y, float sx, float sy, uint32_t colour = 0xFFFFFFFF);

    const char* Name() const { return m_name; }
    uint32_t Flags() const { return m_flags; }
    void SetFlags(uint32_t f) { m_flags = f; }
    bool Built() const { return m_built; }
    int OwnPageCount() const { return m_ownPages; }
    int PageCount() const { return m_ownPages + m_mergedPages; }
    int ShapeCount() const { return int(m_entries.size()); }
    int FileCount() const { return int(m_files.size()); }
    // Pages above the limit are reduced when built (the manager's limit).
    void ReducePages(int limit);

  private:
    struct PageSlot {
        CTexPage* page = nullptr;
        CTexPage* override = nullptr;
    };
    struct File {
        SHAPEFILE* image;
        bool owned;
        int pageBase;
    };
    void BuildOnePerShape();
    void BuildPositioned();
    void DrawOnPage(CTexPage& page, SHAPE* shape, int x, int y, int width, int height, bool scaled);
    void PostProcess(CTexPage& page);
    void PagePalette(CTexPage& page, SHAPE* first);
    void MakeEntries(bool onePerShape, const std::vector<std::pair<int, int>>& scaledSizes);

    int m_ownPages = 0, m_mergedPages = 0;
    int m_base = 0; // pages that were there before the build
    std::vector<PageSlot> m_pages;
    uint32_t m_flags;
    char m_name[16] = {};
    std::vector<File> m_files;
    bool m_built = false;
    const uint32_t* m_palette = nullptr;
    std::vector<TexShapeEntry> m_entries;
    uint16_t m_fill = 0;
    std::vector<CTexGroup*> m_merged;
};

class CTexPageManager {
  public:
    // Resets the texture manager, starts it with budget bytes, limit 256.
    void Init(int budget);
    void Shutdown();
    CTexGroup* NewGroup(const char* name, uint32_t flags);
    void FreeGroup(CTexGroup* group);
    void DoneCreatingTextures();
    void FreeAllTextures();
    int TexturesPending() const { return m_created ? 0 : 1; }
    void SetFlag(int value) { m_videoReady = uint8_t(value); }
    int Flag() const { return m_videoReady; }
    void SelectGroup(CTexGroup* group);
    void BindPage(int n);
    void Unbind();
    // The next bind binds again (after someone else selected a texture).
    void MarkStale() { m_currentPage = -1; }

    int PageSizeLimit() const { return m_limit; }
    // 128 for boards with less than 3 MB of texture memory, else 256.
    void SetPageSizeLimit(int limit) { m_limit = limit; }
    CTexGroup* CurrentGroup() const { return m_currentGroup; }
    int CurrentPage() const { return m_currentPage; }
    int GroupCount() const { return int(m_groups.size()); }

    // The slot table: the first free slot for a texture, -1 when full.
    int AddSlot(DTEXTURE* texture);
    void FreeSlot(int slot);
    int SlotCount() const;

  private:
    int m_currentPage = -1;
    CTexGroup* m_currentGroup = nullptr;
    std::vector<CTexGroup*> m_groups;
    uint8_t m_created = 0;
    uint8_t m_videoReady = 1;
    int m_counter = 0;
    int m_limit = TEXPAGE_MAXSIZE;
    std::vector<DTEXTURE*> m_slots;
};

extern CTexPageManager gTexPageManager;

// Smallest power of two, at least 2, not below n (n above 256 gives 256).
int TEXPAGE_pagesize(int n);
// The signed 12-bit x and y of a shape's position word (0x800 counts as 2048).
int TEXPAGE_shapex(uint32_t position);
int TEXPAGE_shapey(uint32_t position);
