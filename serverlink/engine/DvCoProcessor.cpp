/*
 * Opens a DV clip by reading ahead to its first video packet and parsing that frame, which decides
 * the parser's m_dvcam flag. The packets read on the way, the parsed frame included, are queued in
 * m_lookAhead in their order of arrival, so none is lost to later reading.
 */
#include "serverlink/engine/DvCoProcessor.h"

#include "serverlink/engine/DifParser.h"
#include "serverlink/engine/ResultCodes.h"

#include <boost/make_shared.hpp>

HRESULT CGxfDvCoProcessor::Open()
{
    HRESULT hr = CGxfCoProcessor::Open();
    if (FAILED(hr))
        return hr;
    if (!m_parser)
        return E_UNEXPECTED;
    try {
        bool sawVideo = false;
        hr = S_OK;
        for (int k = 0; k < kMaxReadAhead; ++k) {
            CComPtr<IGxfMediaPacket> packet;
            hr = m_parser->GetNextMediaPacket(&packet);
            if (hr != S_OK || !packet)
                break;
            CGxfMediaPacket& media = *GxfMediaPacketOf(packet);
            if (media.kind != GxfPacketKindVideo) {
                m_lookAhead.push_back(packet);
                continue;
            }
            sawVideo = true;
            CVekDifParser dif;
            const HRESULT parsed = dif.Parse(media.GetPayload(), media.GetPayloadLength());
            if (parsed == 1) {
                const int code = dif.format.variantCode;
                // Codes 0 and 1 are the ones CorrectVariantCode leaves when the application ID is
                // not 1.
                m_parser->m_dvcam = code == 0 || code == 1 ? 1 : 0;
                m_lookAhead.push_back(packet);
                hr = 1;
            } else {
                ReturnPacket(packet);
                hr = IsServerlinkCode(parsed) ? parsed : SL_E_UNIT_POOL;
            }
            break;
        }
        // S_FALSE is also 1, so hr alone cannot tell a parsed frame from the end of the clip;
        // sawVideo can.
        return hr == 1 && sawVideo ? S_OK : hr;
    } catch (HRESULT thrown) {
        return thrown;
    } catch (...) {
        return SL_E_UNIT_POOL_EXCEPTION;
    }
}

boost::shared_ptr<CAviHeadersBase> CGxfDvCoProcessor::GetAviHeaders()
{
    return BuildAviHeaders(boost::make_shared<CAviDvHeaders>());
}

int CGxfDvCoProcessor::OnVideoPacket(IGxfMediaPacket* packet, IUnknown** out)
{
    return GiveVideoUnit(packet, out, false);
}
