// korvel-feed new-key SECRET-KEY-FILE
#include "Arguments.h"
#include "Commands.h"
#include "Failure.h"
#include "Keys.h"

#include <iostream>

namespace feedtool {

int NewKey(const std::vector<std::string>& words)
{
    const Arguments arguments = ParseArguments(words, {});
    if (arguments.positional.size() != 1)
        UsageError("new-key takes one SECRET-KEY-FILE");
    const std::string& path = arguments.positional[0];
    if (PathExists(path))
        Refuse(path + " already exists: a secret key is never overwritten");
    SecretKey key;
    if (!KorvelNewP256Key(key.secret, key.point))
        Refuse("the system's cryptography could not make a P-256 key");
    std::string text = SecretKeyText(key);
    WriteNewSecretFile(path, text);
    for (char& c : text)
        c = 0;
    std::cout << PublicKeyText(key.point) << "\n";
    std::cerr << "korvel-feed: the secret key is in " << path << " (key id " << KeyIdText(key.point)
              << "); keep it offline or in the build service's secrets, never in a repository. The line above "
                 "is the public key for the application.\n";
    return 0;
}

} // namespace feedtool
