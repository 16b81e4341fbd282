// HTTP kinds of resource request (RequestHttp, RequestUrl), executed on the resource worker.
//
// The transfers themselves come with the libcurl wrapper. Until it is built in, an HTTP request
// ends the way a failed transfer does: with the HTTP failure status, so that its listeners are
// told at once instead of waiting for bytes that will never arrive.
#include "engine/base/log.h"
#include "resource/res_request.h"
#include "resource/res_service.h"

namespace gx {

void ResService::ExcuteResRequest(ResRequest& request) {
    GXLOGW("ResService: HTTP transfers are not built in; %s fails", request.name.c_str());
    request.result.data = nullptr;
    request.result.size = 0;
    request.result.status = kResLoadHttpFailed;
}

}  // namespace gx
