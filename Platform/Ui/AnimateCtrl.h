// The animation control of the waiting dialogs. The programs' AVI resources are replaced by one drawn
// wait image (a turning ring of spokes) for every resource id; a file is played when Qt can read it as an
// animation (GIF). A failed open leaves the control empty and everything else working.
#pragma once

#include "Com/Types.h"

#include <QWidget>

#include <string>

class QMovie;
class QTimer;

namespace zp::ui
{
inline constexpr DWORD ACS_CENTER = 0x0001;
inline constexpr DWORD ACS_TRANSPARENT = 0x0002;
inline constexpr DWORD ACS_AUTOPLAY = 0x0004;

class CAnimateCtrl : public QWidget
{
public:
    explicit CAnimateCtrl(QWidget* parent = nullptr,
                          DWORD dwStyle = ACS_CENTER | ACS_TRANSPARENT | ACS_AUTOPLAY);
    ~CAnimateCtrl() override;

    // Resource id 0 fails; every other id opens the drawn wait image.
    BOOL Open(UINT nResourceId);
    // A readable animation file; FALSE (control empty) otherwise.
    BOOL Open(const std::string& fileName);
    void Close();
    BOOL Play();
    BOOL Stop();
    bool IsOpen() const { return m_kind != Kind::None; }
    bool IsPlaying() const;
    int CurrentFrame() const { return m_nFrame; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    enum class Kind
    {
        None,
        WaitImage,
        Movie
    };
    void Advance();

    DWORD m_dwStyle;
    Kind m_kind = Kind::None;
    QTimer* m_pTimer;
    QMovie* m_pMovie = nullptr;
    int m_nFrame = 0;
};
} // namespace zp::ui
