/*
 * Maps the error number an exception carries to a fixed English sentence, and offers a helper that
 * builds and throws such an exception.
 */
#include "platform/inet/InternetException.h"

// The text depends on m_dwError alone; m_strDetail is not included and has to be read separately.
CString CInternetException::Describe() const {
  switch (m_dwError) {
    case ERROR_INTERNET_TIMEOUT:
      return "The operation timed out.";
    case ERROR_INTERNET_INVALID_URL:
      return "The URL is invalid.";
    case ERROR_INTERNET_UNRECOGNIZED_SCHEME:
      return "The URL scheme could not be recognized or is not supported.";
    case ERROR_INTERNET_NAME_NOT_RESOLVED:
      return "The server name or address could not be resolved.";
    case ERROR_INTERNET_CANNOT_CONNECT:
      return "A connection with the server could not be established.";
    case ERROR_INTERNET_CONNECTION_ABORTED:
      return "The connection with the server was terminated abnormally.";
    case ERROR_INTERNET_CONNECTION_RESET:
      return "The connection with the server was reset.";
    case ERROR_INTERNET_SECURE_FAILURE:
      return "The secure connection to the server could not be established.";
    case ERROR_HTTP_REDIRECT_FAILED:
      return "The redirection failed.";
    case ERROR_HTTP_INVALID_SERVER_RESPONSE:
      return "The server response could not be parsed.";
    case ERROR_INTERNET_INCORRECT_HANDLE_STATE:
      return "The requested operation cannot be carried out in this state.";
    case ERROR_INTERNET_OUT_OF_HANDLES:
      return "No more internet handles could be created.";
    // Numbers without their own case end here, among them ERROR_INTERNET_INVALID_OPTION from the
    // session constructor and 0, the helper's default.
    default:
      return "An internet error occurred.";
  }
}

void AfxThrowInternetException(DWORD_PTR context, DWORD error, LPCTSTR detail) {
  // The constructor takes error before context, the reverse of this function's order.
  throw CInternetException(error, context, detail);
}
