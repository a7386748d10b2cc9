// The pop-up dialog builder: a dialog made of lines (texts, spacers,
// buttons, tab separators), sized, centred and split into tabbed pages with
// a scroll list each; the yes/no pop-up; and the carousel, a ring of
// pictures turning about a centre.
#pragma once
#include "frontend/menu/types.h"

class CPopupDialog;

class CDialogLine {
  public:
    virtual ~CDialogLine() = default;
    virtual int IsContent() const { return 1; }
    virtual int Height() const = 0;
    virtual void Build(MenuItem* item, int x, int y, int a, int b) = 0;
    virtual void Reset() { m_item = nullptr; }
    virtual int IsButton() const { return 0; }

    MenuItem* m_item = nullptr;
    CPopupDialog* m_dialog = nullptr;
    CDialogLine* m_next = nullptr;
    CDialogLine* m_prev = nullptr;
    int m_value = 0;
};

using PopupHandler = void (*)(CPopupDialog* dialog, int value);

class CPopupDialog {
  public:
    CPopupDialog();
    virtual ~CPopupDialog();
    // False without lines.
    virtual bool Show();
    virtual int Close();

    void SetSize(int a, int b) { m_columnA = a, m_columnB = b; }
    void SetAutoDelete(bool on) { m_autoDelete = on; }
    void SetTitle(const char* title) { m_title = title; }
    void SetHandlers(PopupHandler ok, PopupHandler cancel) { m_ok = ok, m_cancel = cancel; }
    // Breaks the text into lines of at most (A + B) / 6 characters.
    void AddText(const char* text, int value);
    void AddSpacer(int height, int value);
    void AddButton(const char* text, PopupHandler handler, int value, int small, int hint);
    void AddTab(const char* name);

    // The level's items while shown (null when closed).
    MenuItem* Items() const { return m_items; }
    int TabCount() const;
    // The scroll list of page j (0 without tabs) and its rows shown.
    MenuItem* PageList(int j) const;
    void SelectTab(int j);

    PopupHandler m_ok = nullptr, m_cancel = nullptr;

  private:
    void Append(CDialogLine* line);
    const char* m_title = nullptr;
    bool m_autoDelete = false;
    MenuItem* m_items = nullptr;
    CDialogLine* m_first = nullptr;
    CDialogLine* m_last = nullptr;
    int m_lines = 0;
    bool m_hasButtons = false;

  public:
    int m_columnA = 200, m_columnB = 200, m_top = 36, m_left = 40, m_right = 45, m_bottom = 62, m_tabBar = 20,
        m_maxContent = 300, m_minHeight = 120, m_scrollAllowance = 32;
};

class CYesNoPopup : public CPopupDialog {
  public:
    CYesNoPopup(const char* text, PopupHandler yes, PopupHandler no);
    ~CYesNoPopup() override = default;
};

// A handler for buttons that only close the dialog.
void POPUP_CloseHandler(CPopupDialog* dialog, int value);

class CRotator {
  public:
    virtual ~CRotator();
    virtual void Layout() = 0;
    // One update after ticks c (at most 15 are counted).
    void Step(int c);
    // The update task's run: ticks since the last one.
    void Update(uint32_t now);

    float m_angle = 0, m_period = 360;
    int m_mode = 0;
    float m_targetSpeed = 0, m_speed = 0, m_impulse = 0;
    int32_t m_last = -1;

  protected:
    int m_slot = -1;
};

class CCarousel : public CRotator {
  public:
    CCarousel(MenuItem* bar, int x, int y, int radius, int count, struct SHAPE* shape, float targetSpeed);
    ~CCarousel() override;
    void Layout() override;
    float Offset(int n) const { return n >= 0 && n < m_count ? m_offsets[n] : 0.f; }
    MenuItem* Item(int n) const { return n >= 0 && n < m_count ? &m_items[n] : nullptr; }

  private:
    MenuItem* m_bar;
    int m_radius, m_count;
    MenuItem* m_items = nullptr;
    float* m_offsets = nullptr;
};
