# The project's addresses, for its owners to set here and only here: who
# answers for the package (its Maintainer field and changelog), where its
# files are on the web (the AppStream screenshots are taken from the source
# tree there) and the reverse-DNS name the desktop's software centres know it
# by. The .invalid domain is a placeholder that no mail or browser reaches.
set(DUBLA_MAINTAINER "the dubla developers <developers@dubla.invalid>")
set(DUBLA_HOMEPAGE https://dubla.invalid)
set(DUBLA_APP_ID invalid.dubla.dubla)
