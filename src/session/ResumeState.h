#pragma once
#include <QString>
#include <array>
#include <cstdint>
#include <mutex>

// What a resume point was made for: the tracker (the dialled number and its
// flash chip) and the image (which one, and a digest of its blocks).
struct TResumeOwner {
    QString phone;
    QString chip;
    QString image;
    bool operator==(const TResumeOwner &) const = default;
};

// Where an interrupted firmware update resumes.
struct TResumePoint {
    int ResumeLine = 1;
    int ResumeRotation = 1;
    std::array<uint32_t, 4> ResumeSums{0, 0, 0, 0};
    bool ResumeAllowed = false;
    TResumeOwner Owner;
};

// The resume point kept by the main window for the whole run of the program.
// The update writes it on its own thread while the connect and the next
// update read it elsewhere, so every access goes through the lock.
class TResumeState
{
  public:
    TResumePoint Get() const
    {
        std::lock_guard lock(m_);
        return p_;
    }
    void Set(const TResumePoint &p)
    {
        std::lock_guard lock(m_);
        p_ = p;
    }
    // Start values, ResumeAllowed false.
    void Reset() { Set(TResumePoint()); }
    // Start values; ResumeAllowed stays as it is.
    void Restart()
    {
        std::lock_guard lock(m_);
        const bool allowed = p_.ResumeAllowed;
        p_ = TResumePoint();
        p_.ResumeAllowed = allowed;
    }
    void SetAllowed(bool allowed)
    {
        std::lock_guard lock(m_);
        p_.ResumeAllowed = allowed;
    }
    // Before an update of owner's image of lines lines: a point kept for
    // another tracker or image, or past this image's end, would flash half of
    // two programs; it goes back to the start. Returns why it was dropped, or
    // an empty text when the point stands (or was the start anyway).
    QString Claim(const TResumeOwner &owner, int lines)
    {
        std::lock_guard lock(m_);
        QString why;
        if (p_.ResumeLine != 1) {
            if (p_.Owner.phone != owner.phone)
                why = QStringLiteral("другой номер телефона");
            else if (p_.Owner.chip != owner.chip)
                why = QStringLiteral("другая микросхема флэш-памяти");
            else if (p_.Owner.image != owner.image)
                why = QStringLiteral("другой образ прошивки");
            else if (p_.ResumeLine < 1 || p_.ResumeLine > lines || p_.ResumeRotation < 1 ||
                     p_.ResumeRotation > 4)
                why = QStringLiteral("точка продолжения вне образа");
        }
        if (!why.isEmpty()) {
            const bool allowed = p_.ResumeAllowed;
            p_ = TResumePoint();
            p_.ResumeAllowed = allowed;
        }
        p_.Owner = owner;
        return why;
    }
    // After a confirmed block: the next line and the sums so far, kept only
    // when the connection was dialled.
    void Advance(int line, int rotation, const std::array<uint32_t, 4> &sums)
    {
        std::lock_guard lock(m_);
        if (!p_.ResumeAllowed)
            return;
        p_.ResumeLine = line;
        p_.ResumeRotation = rotation;
        p_.ResumeSums = sums;
    }

  private:
    mutable std::mutex m_;
    TResumePoint p_;
};
