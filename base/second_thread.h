// A second thread for one call on a large image.  Turning an image into
// Octave's column-major order, and turning colour keys into indices, is
// plain memory work that splits into independent parts; on an idle
// machine a second processor does part of each and the call ends sooner
// (doc/speed.md gives the figures).
//
// The helper thread lives as long as the object, so that starting it is
// paid once per call rather than once per band; between pieces of work it
// waits briefly on a flag (the next band comes within a fraction of a
// millisecond) and then sleeps.  A band is cut into pieces that either
// thread takes, so that a helper the system is slow to run costs the call
// nothing but its own pieces.  Only the caller may look for an interrupt
// or throw: the object waits for the helper's piece before the caller's
// stack unwinds, so the work never outlives the memory it writes.

#if ! defined(second_thread_h)
#define second_thread_h 1

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <sched.h>

namespace rastkit
{
  // The processors this process may run on (at least 1).
  inline unsigned
  usable_processors ()
  {
    cpu_set_t set;
    if (::sched_getaffinity (0, sizeof set, &set) != 0)
      return 1;
    const int count = CPU_COUNT (&set);
    return count > 0 ? unsigned (count) : 1;
  }

  // Work that is worth a second thread: below this, starting the thread
  // and handing it pieces costs more than the share it takes.
  constexpr std::size_t second_thread_bytes = std::size_t (16) << 20;

  class second_thread
  {
  public:
    // A helper when WANTED and the process may run on two processors;
    // without one, share () does all of the work on the calling thread.
    explicit second_thread (bool wanted)
    {
      cpu_set_t allowed;
      if (! wanted || ::sched_getaffinity (0, sizeof allowed, &allowed) != 0
          || CPU_COUNT (&allowed) < 2)
        return;
      try
        {
          m_thread = std::thread ([this, allowed] () { serve (allowed); });
        }
      catch (...) // no thread to be had: the work is done alone
        {
          return;
        }
      // A new thread may be queued on the caller's processor, and wait
      // there for milliseconds while the other one idles: it starts on
      // another, and once called for work may go where the system puts
      // it (serve).
      cpu_set_t others = allowed;
      const int current = ::sched_getcpu ();
      if (current >= 0 && current < CPU_SETSIZE)
        CPU_CLR (current, &others);
      if (CPU_COUNT (&others) > 0)
        ::pthread_setaffinity_np (m_thread.native_handle (), sizeof others,
                                  &others);
    }

    second_thread (const second_thread&) = delete;
    second_thread& operator= (const second_thread&) = delete;

    ~second_thread ()
    {
      if (! m_thread.joinable ())
        return;
      {
        std::lock_guard<std::mutex> lock (m_mutex);
        m_quit.store (true, std::memory_order_release);
      }
      m_wake.notify_one ();
      m_thread.join ();
    }

    bool
    active () const
    {
      return m_thread.joinable ();
    }

    // WORK (FIRST, END, CALLER) over pieces of STEP (the last may be
    // shorter) from 0 to COUNT, each taken by whichever thread comes for
    // the next one first: CALLER tells the calling thread's.  A helper
    // that is slow to start, or stopped by the system, leaves its share to
    // the caller.  WORK must not throw on the helper; on the caller it may
    // (an interrupt), and the pieces not yet taken are then left undone.
    template <typename Work>
    void
    share (std::size_t count, std::size_t step, Work& work)
    {
      if (! active () || count <= step)
        {
          work (std::size_t (0), count, true);
          return;
        }
      m_job = [] (void* w, std::size_t first, std::size_t end, bool caller) {
        (*static_cast<Work*> (w)) (first, end, caller);
      };
      m_context = &work;
      m_count = count;
      m_step = step;
      m_next.store (0, std::memory_order_relaxed);
      post ();
      struct closed_at_exit
      {
        second_thread& owner;
        ~closed_at_exit () { owner.close (); }
      } closing{ *this };
      take_pieces (true);
    }

  private:
    using job = void (*) (void*, std::size_t, std::size_t, bool);

    // The stages of a piece of work.  The helper may take pieces only
    // between posted and closed, and it alone moves it to inside.
    enum stage : int
    {
      closed,
      posted,
      inside
    };

    // Whether PRED () becomes true within ROUNDS rounds of a short spin
    // and a yield.  The yield lets the other thread run when the two share
    // a processor, as they may on a busy machine: spinning alone would
    // then hold the processor the other needs for the rest of its slice.
    template <typename Pred>
    static bool
    spin_until (Pred pred, int rounds)
    {
      for (int r = 0; r < rounds; r++)
        {
          for (int k = 0; k < 32; k++)
            {
              if (pred ())
                return true;
              pause ();
            }
          std::this_thread::yield ();
        }
      return pred ();
    }

    // The rounds of spin_until before the helper sleeps: about half a
    // millisecond, which covers the time between the bands of a call.
    static constexpr int rounds_before_sleep = 500;

    static void
    pause ()
    {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause ();
#endif
    }

    void
    take_pieces (bool caller)
    {
      for (;;)
        {
          const std::size_t first
              = m_next.fetch_add (m_step, std::memory_order_relaxed);
          if (first >= m_count)
            return;
          m_job (m_context, first, std::min (m_count, first + m_step), caller);
        }
    }

    void
    post ()
    {
      m_stage.store (posted, std::memory_order_release);
      bool sleeping;
      {
        std::lock_guard<std::mutex> lock (m_mutex);
        sleeping = m_helper_sleeping;
      }
      if (sleeping)
        m_wake.notify_one ();
    }

    // Ends the work: at once when the helper has not come for it, else
    // once it has left.  The caller never sleeps here: a thread woken by
    // another tends to be moved to that one's processor, and the two would
    // then take turns on it.
    void
    close ()
    {
      int expected = posted;
      if (m_stage.compare_exchange_strong (expected, closed,
                                           std::memory_order_acq_rel))
        return;
      while (! spin_until (
          [&] () { return m_stage.load (std::memory_order_acquire) == closed; },
          rounds_before_sleep))
        ;
    }

    void
    serve (cpu_set_t allowed)
    {
      bool placed = false;
      auto called = [&] () {
        return m_stage.load (std::memory_order_acquire) == posted
               || m_quit.load (std::memory_order_acquire);
      };
      for (;;)
        {
          if (! spin_until (called, rounds_before_sleep))
            {
              std::unique_lock<std::mutex> lock (m_mutex);
              m_helper_sleeping = true;
              m_wake.wait (lock, called);
              m_helper_sleeping = false;
            }
          if (m_quit.load (std::memory_order_acquire))
            return;
          if (! placed) // the constructor has returned: its place is set
            {
              ::sched_setaffinity (0, sizeof allowed, &allowed);
              placed = true;
            }
          int expected = posted;
          if (m_stage.compare_exchange_strong (expected, inside,
                                               std::memory_order_acq_rel))
            {
              take_pieces (false);
              m_stage.store (closed, std::memory_order_release);
            }
        }
    }

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake; // work is posted, or the end
    bool m_helper_sleeping = false;
    std::atomic<bool> m_quit{ false };
    std::atomic<int> m_stage{ closed };
    std::atomic<std::size_t> m_next{ 0 };
    job m_job = nullptr;
    void* m_context = nullptr;
    std::size_t m_count = 0;
    std::size_t m_step = 0;
  };
}

#endif
