/*
 * Runs an edit worker's frame and keeps the failure that its library callbacks could not throw.
 * The first exception is parked under a mutex; when the run returns FALSE the frame takes it out,
 * shows it to the listener and deletes it.
 */
#include "discwright/engine/IMpegEdit.h"

#include "discwright/engine/EngineExceptions.h"
#include "platform/ui/CException.h"

#include <new>

#include <utility>

CStoredEditException::~CStoredEditException()
{
    if (m_pException != nullptr)
        m_pException->Delete();
}

void CStoredEditException::Store(CException* exception)
{
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        if (m_pException == nullptr) {
            m_pException = exception;
            return;
        }
    }
    // Deleted outside the lock, so no exception code runs while the mutex is held.
    exception->Delete();
}

CException* CStoredEditException::Take()
{
    const std::lock_guard<std::mutex> lock(m_lock);
    return std::exchange(m_pException, nullptr);
}

void CStoredEditException::StoreCurrent()
{
    // The bare rethrow needs an exception in flight, which Guard's handler supplies.
    try {
        throw;
    } catch (CException* e) {
        Store(e);
    } catch (const std::bad_alloc&) {
        Store(new CMemoryException());
    } catch (...) {
        Store(new CPinoException(11251));
    }
}

bool CStoredEditException::Has()
{
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_pException != nullptr;
}

void RunMpegEditWorker(std::atomic<LONG>& running, IMpegEditCallback* listener, CStoredEditException& stored,
    const std::function<BOOL()>& run)
{
    running.store(1);
    // The guard flips the flag, so the 1 must be stored beforehand.
    const CBoolLock guard(running);
    // A leftover from an earlier run would make Store drop this run's failure.
    if (CException* old = stored.Take())
        old->Delete();
    try {
        if (listener != nullptr && !listener->OnStart())
            return;
        if (run()) {
            if (listener != nullptr)
                listener->OnComplete();
            return;
        }
        CException* failure = stored.Take();
        if (listener != nullptr)
            listener->OnError(failure);
        if (failure != nullptr)
            failure->Delete();
    } catch (CException* e) {
        if (listener != nullptr)
            listener->OnError(e);
        e->Delete();
    }
}
