#include "encode/encoders.h"

bool EncodeMethod(int method, std::span<const std::uint8_t> original, Bytes& data, int clearEvery) {
    (void)clearEvery;  // only the dynamic LZW methods use it
    switch (method) {
        case 1:
        case 2:
            data.assign(original.begin(), original.end());
            return true;
        case 3:
            data = RleEncode(original);
            return true;
        case 4:
            data = SqueezeEncode(RleEncode(original));
            return true;
        case 5:
            data = CrunchEncode(original, false);
            return true;
        case 6:
            data = CrunchEncode(RleEncode(original), false);
            return true;
        case 7:
            data = CrunchEncode(RleEncode(original), true);
            return true;
        case 8: {
            // The first data byte states the largest code width; the extractor takes only 12.
            data.assign(1, 12);
            const Bytes codes = DynamicLzwEncode(RleEncode(original), 12, clearEvery);
            data.insert(data.end(), codes.begin(), codes.end());
            return true;
        }
        case 9:
            data = DynamicLzwEncode(original, 13, clearEvery);
            return true;
        default:
            return false;  // no method of the format by that number
    }
}
