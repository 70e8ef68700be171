#pragma once
#include <array>
#include <cstdint>
#include <mutex>

// Where an interrupted firmware update resumes.
struct TResumePoint {
    int ResumeLine = 1;
    int ResumeRotation = 1;
    std::array<uint32_t, 4> ResumeSums{0, 0, 0, 0};
    bool ResumeAllowed = false;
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
