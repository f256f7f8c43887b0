// A second thread for one call on a large image.  Turning an image into
// Octave's column-major order, and turning colour keys into indices, is
// plain memory work that splits into independent parts; on an idle
// machine a second processor does half of each and the call ends sooner
// (doc/speed.md gives the figures).
//
// The helper thread lives as long as the object, so that starting it is
// paid once per call rather than once per band; between pieces of work it
// waits briefly on a flag (the next band comes within a fraction of a
// millisecond) and then sleeps.  Only the caller's half of a piece may
// look for an interrupt or throw: the object waits for the helper's half
// before the caller's stack unwinds, so the work never outlives the
// memory it writes.

#if ! defined(second_thread_h)
#define second_thread_h 1

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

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
  // and handing it each piece costs more than the half it takes.
  constexpr std::size_t second_thread_bytes = std::size_t (16) << 20;

  class second_thread
  {
  public:
    // A helper when WANTED and the process may run on two processors;
    // without one, split () does all of the work on the calling thread.
    explicit second_thread (bool wanted)
    {
      if (wanted && usable_processors () >= 2)
        try
          {
            m_thread = std::thread ([this] () { serve (); });
          }
        catch (...) // no thread to be had: the work is done alone
          {
          }
    }

    second_thread (const second_thread&) = delete;
    second_thread& operator= (const second_thread&) = delete;

    ~second_thread ()
    {
      if (! m_thread.joinable ())
        return;
      {
        std::lock_guard<std::mutex> lock (m_mutex);
        m_quit = true;
        m_posted.fetch_add (1, std::memory_order_release);
      }
      m_wake.notify_one ();
      m_thread.join ();
    }

    bool
    active () const
    {
      return m_thread.joinable ();
    }

    // WORK (FIRST, END) over FIRST = 0 to END = COUNT: the part from
    // SPLIT on goes to the helper, the part before it to the caller.  WORK
    // is called at most once on each thread and must not throw on the
    // helper.
    template <typename Work>
    void
    split (std::size_t split, std::size_t count, Work& work)
    {
      if (! active () || split == 0 || split >= count)
        {
          work (std::size_t (0), count);
          return;
        }
      post ([] (void* w, std::size_t first,
                std::size_t end) { (*static_cast<Work*> (w)) (first, end); },
            &work, split, count);
      struct helper_awaited
      {
        second_thread& owner;
        ~helper_awaited () { owner.await (); }
      } awaited{ *this };
      work (std::size_t (0), split);
    }

  private:
    using job = void (*) (void*, std::size_t, std::size_t);

    // Spins on a flag before sleeping or yielding: half a millisecond at
    // some 20 ns a pause.
    static constexpr int spins = 20000;

    static void
    pause ()
    {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause ();
#endif
    }

    void
    post (job what, void* context, std::size_t first, std::size_t end)
    {
      m_job = what;
      m_context = context;
      m_first = first;
      m_end = end;
      bool sleeping;
      {
        std::lock_guard<std::mutex> lock (m_mutex);
        m_posted.fetch_add (1, std::memory_order_release);
        sleeping = m_helper_sleeping;
      }
      if (sleeping)
        m_wake.notify_one ();
    }

    // Until the helper has done the last piece posted.  The caller never
    // sleeps here: a thread woken by another tends to be moved to that
    // one's processor, which is the helper's, and the two would then take
    // turns on it.
    void
    await ()
    {
      const unsigned posted = m_posted.load (std::memory_order_relaxed);
      while (m_done.load (std::memory_order_acquire) != posted)
        {
          for (int k = 0;
               k < spins && m_done.load (std::memory_order_acquire) != posted;
               k++)
            pause ();
          if (m_done.load (std::memory_order_acquire) != posted)
            std::this_thread::yield ();
        }
    }

    void
    serve ()
    {
      unsigned seen = 0;
      for (;;)
        {
          for (int k = 0;
               k < spins && m_posted.load (std::memory_order_acquire) == seen;
               k++)
            pause ();
          {
            std::unique_lock<std::mutex> lock (m_mutex);
            m_helper_sleeping = true;
            m_wake.wait (lock, [&] () {
              return m_posted.load (std::memory_order_acquire) != seen;
            });
            m_helper_sleeping = false;
            seen = m_posted.load (std::memory_order_acquire);
            if (m_quit)
              return;
          }
          m_job (m_context, m_first, m_end);
          m_done.store (seen, std::memory_order_release);
        }
    }

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake; // a piece is posted
    std::atomic<unsigned> m_posted{ 0 };
    std::atomic<unsigned> m_done{ 0 };
    bool m_helper_sleeping = false;
    bool m_quit = false;
    job m_job = nullptr;
    void* m_context = nullptr;
    std::size_t m_first = 0;
    std::size_t m_end = 0;
  };
}

#endif
