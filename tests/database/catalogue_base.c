/* A module with no code worth running and no resources: tests copy it and write
   string tables of their own into the copy (tests/support/catalogue_module.h). */
int talmo_catalogue_base;
