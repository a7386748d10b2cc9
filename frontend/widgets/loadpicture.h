// The loading picture: a 640 x 480 16-bit off-screen window holding the
// picture the loading screen shows while a match is set up.
#pragma once

struct WINDOW;
struct SHAPEFILE;
struct SHAPE;

class CLoadPicture {
  public:
    CLoadPicture(int homeTeam, int awayTeam);
    // The owner frees the window and the picture file with the picture.
    ~CLoadPicture();
    CLoadPicture(const CLoadPicture&) = delete;
    CLoadPicture& operator=(const CLoadPicture&) = delete;

    WINDOW* GetWindow() const { return m_window; }
    int HomeTeam() const { return m_home; }
    int AwayTeam() const { return m_away; }
    // Loads "E3.fsh" from the archive of its row; a missing file is reported
    // and leaves no picture.
    void LoadBackground();
    // Clears the window and draws the picture; the window stays the target.
    void Render();

  private:
    WINDOW* m_window;
    int m_home, m_away;
    SHAPEFILE* m_file = nullptr;
    SHAPE* m_picture = nullptr;
};
