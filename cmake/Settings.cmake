# Build settings of the program, compiled in (the program reads no
# configuration file, no environment and no command line).
# The defaults point at the local test network on loopback.

set(SENTORIVE_SHORT_VERSION "1.0" CACHE STRING
    "The program's short version text, sent with every request")
set(SENTORIVE_DIRECTORY_URL "http://127.0.0.1:8781/quid.php" CACHE STRING
    "Full address of the directory service's quid.php")
set(SENTORIVE_JOURNAL_URL "http://127.0.0.1:8781/journal/affichageechanges.php" CACHE STRING
    "Full address of the exchange journal service")
set(SENTORIVE_SITE_URL "http://127.0.0.1:8781/" CACHE STRING
    "Root address of the network's web site (about window)")
set(SENTORIVE_HELP_URL "http://127.0.0.1:8781/index6.html" CACHE STRING
    "Help page opened when the account has no webmail access")
set(SENTORIVE_PRODUCT_URL "http://127.0.0.1:8781/page5/sentorive.html" CACHE STRING
    "Product page (new-version notice, the main window's logo)")
set(SENTORIVE_MAIL_DOMAIN "medecin.quorvane.test" CACHE STRING
    "The network's default mail domain: its first label, a dot, the network's domain")
set(SENTORIVE_SECOND_MAIL_DOMAIN "quorvane-sante.test" CACHE STRING
    "The network's second mail domain")
