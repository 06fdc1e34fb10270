// A damaged GXF clip through the whole conversion, as a task runs it: the
// converter front picks the co-converter by the clip's first bytes and the
// setting (MXF through Wrapkit's export, or AVI through VekCore's writer),
// which pumps the clip to its end or its first fault. Every conversion must
// end within its wait and close, whatever the clip holds.
#include "makerlibs/vekcore/VekCore.h"
#include "makerlibs/wrapkit/Wrapkit.h"
#include "platform/kernel/fuzz/FuzzFile.h"
#include "platform/net/CFile.h"
#include "serverlink/app/common/tests/TestServerlinkApp.h"
#include "serverlink/engine/ByteStream.h"
#include "serverlink/engine/GxfConv.h"

#include <boost/make_shared.hpp>

#include <filesystem>
#include <memory>
#include <system_error>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CTestServerlinkApp app;
    static const bool registered = (RegisterVekCoreModule(), RegisterWrapkitModule(), true);
    (void)registered;
    if (size < 1)
        return 0;
    const bool mxf = (data[0] & 1) != 0;
    app.settings.MXF = mxf ? 1 : 0;
    FuzzFolder().Write("clip.gxf", data + 1, size - 1);
    const std::filesystem::path output = FuzzFolder().File(mxf ? "out/clip.mxf" : "out/clip.avi");
    std::error_code ignored;
    std::filesystem::remove_all(FuzzFolder().File("out"), ignored);
    std::filesystem::create_directory(FuzzFolder().File("out"));

    auto file = std::make_shared<CFile>();
    if (!file->Open(FuzzFolder().File("clip.gxf").u16string().c_str(), CFile::modeRead | CFile::shareDenyNone))
        __builtin_trap();
    auto stream = boost::make_shared<CByteStream>(file);
    auto item = boost::make_shared<TASKITEM>();
    item->outputPath = output.u16string().c_str();
    item->sourceTime = FILETIME { 0x22220000u, 0x01D9BBBBu };
    CGxfConv conversion(stream, item);
    // A clip whose first bytes name no converter is refused: nothing runs.
    if (FAILED(conversion.Open())) {
        conversion.Close();
        return 0;
    }
    if (conversion.Wait(60000) != S_OK || conversion.Close() != S_OK)
        __builtin_trap(); // a conversion that does not end
    return 0;
}
