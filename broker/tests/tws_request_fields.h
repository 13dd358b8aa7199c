// The request messages a TWS peer of the tests reads, at server version 45:
// how many fields each carries after its id and version, so that a peer can
// step over what it does not act on and stay in step with the stream.
#pragma once

// Fields after the id and version of request `id` sent at `version`; -1 for
// an id the peers do not know.
inline int tws_request_fields(int id, int version) {
  switch (id) {
    case 1:
      return 12;  // market data: ticker, contract, generic ticks
    case 2:
      return 1;
    case 3:
      return 69;  // an order
    case 4:
      return 1;
    case 5:
      return 0;  // open orders
    case 6:
      return version >= 2 ? 2 : 1;
    case 7:
      return 0;
    case 8:
      return 1;
    case 9:
      return 8;
    case 10:
      return 11;
    case 11:
      return 1;
    case 15:
      return 1;
    case 16:
      return 0;
    case 17:
      return 0;
    case 18:
      return 1;
    case 20:
      return 19;  // history
    case 25:
      return 1;
    case 49:
      return 0;
    default:
      return -1;
  }
}
