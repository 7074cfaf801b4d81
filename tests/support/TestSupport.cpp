#include "support/TestSupport.h"

#include "core/Console.h"

namespace testsupport {

ScopedWorkDir::ScopedWorkDir() {
    m_previousStart = Console.GetStartDirectory();
    Console.SetStartDirectory(Path().c_str());
}

ScopedWorkDir::~ScopedWorkDir() { Console.SetStartDirectory(m_previousStart.c_str()); }

}
